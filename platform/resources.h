#pragma once
// Files built into the program (the packed skin is resource 205 of type "DATA"). The build
// embeds each with project_embed_resource (cmake/EmbedResource.cmake), whose generated source
// registers it here before main runs. There is one table per process; the module argument of
// the lookups is accepted for the callers' sake and not used.
#include <cstddef>

// Registers one resource (done by the generated sources; a later registration of the same id
// and type replaces the earlier one).
void RegisterEmbeddedResource(int id, const char* type, const unsigned char* data, size_t size);

// The resource's bytes (valid for the whole process) and their count in *size; null, with
// *size untouched, when there is no such resource. Type names compare case-insensitively.
const unsigned char* LoadResourceData(const void* module, int id, size_t* size,
                                      const wchar_t* type);

// Writes the resource's bytes to the file (created or replaced). False when the resource is
// missing or the file cannot be written.
bool ExtractResourceToFile(const void* module, int id, const char* path, const char* type);
