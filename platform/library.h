#pragma once
// Shared libraries loaded at run time, with symbols looked up by name.
#include <string>

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = void (*)();

// Asks the loader to resolve the library's own dependencies from its folder first
// (the library is linked with a run path relative to itself, so this is the default).
constexpr unsigned LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

// Loads the library at path (a full path; bare names are refused so that no search
// order decides which file runs). Null on failure.
HMODULE LoadLibraryExW(const std::wstring& path, unsigned flags = 0);
HMODULE LoadLibraryW(const std::wstring& path);
// The loader's reason for the last failure on this thread (empty when none).
std::string GetLastLibraryError();

// The address of an exported symbol, or null when the library or the export is missing.
FARPROC GetProcAddress(HMODULE module, const char* name);

// Typed form: GetProcAddressAs<int (*)(int)>(module, "Name").
template <typename Fn>
Fn GetProcAddressAs(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

bool FreeLibrary(HMODULE module);

// Opens a system library by its file name ("libcurl.so.4"), through the loader's own search: the
// libraries the program opens on first use. They stay loaded for the process's life. Null on
// failure, with the loader's reason in why.
void* OpenSystemLibrary(const char* fileName, std::string& why);
// For a library opened by the loader itself (a system library the program opens on first use):
// the symbol's address, or null.
void* FindSymbol(void* handle, const char* name);
// Puts the symbol into slot; false (slot null) when the symbol is missing.
template <typename Fn>
bool BindSymbol(void* handle, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(FindSymbol(handle, name));
  return slot != nullptr;
}

// The folder of the loaded file (program or library) that holds the address; empty if none.
std::wstring GetModuleFolder(const void* address);
