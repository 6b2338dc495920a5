#pragma once
// Data embedded in the program file (the packed skin is resource 205 of type "DATA").
// Embedding units register their bytes at static initialisation; lookups return the bytes
// in place, valid for the life of the process.
#include <cstddef>

struct ResourceBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data && size; }
};

void RegisterResource(int id, const char* type, const void* data, size_t size);
// Empty bytes when the program holds no such resource.
ResourceBytes FindResource(int id, const char* type);

// Defines a static registration: EMBED_RESOURCE(205, "DATA", start, end).
#define EMBED_RESOURCE_REGISTRAR(name, id, type, start, end)                              \
  namespace {                                                                             \
  struct name {                                                                           \
    name() { RegisterResource(id, type, start, size_t(end - start)); }                    \
  } name##_instance;                                                                      \
  }
