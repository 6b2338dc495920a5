/*
 * Loads shared libraries with dlopen and finds their symbols with dlsym. LoadLibraryW goes through
 * LoadLibraryExW, the one function that writes the per-thread error text: a success clears it, and
 * a failed symbol lookup or unload leaves it as it was. OpenSystemLibrary reports its reason
 * through its own parameter instead.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/text.h"

namespace {
thread_local std::string t_lastError;
}

HMODULE LoadLibraryExW(const std::wstring& path, unsigned /*flags*/) {
  if (path.empty() || path.front() != L'/') {
    t_lastError = "not a full path";
    return nullptr;
  }
  const std::string file = text::ToPathBytes(path);
  // RTLD_NOW makes an unresolved function fail here, with a reason, not at its first call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    t_lastError = why ? why : "cannot load";
    return nullptr;
  }
  t_lastError.clear();
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE LoadLibraryW(const std::wstring& path) { return LoadLibraryExW(path, 0); }

std::string GetLastLibraryError() { return t_lastError; }

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  void* symbol = dlsym(reinterpret_cast<void*>(module), name);
  return reinterpret_cast<FARPROC>(symbol);
}

bool FreeLibrary(HMODULE module) {
  if (!module) return false;
  return dlclose(reinterpret_cast<void*>(module)) == 0;
}

std::wstring GetModuleFolder(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] != '/') return {};
  std::string file = info.dli_fname;
  const size_t slash = file.find_last_of('/');
  // "/opt/app/x.so" gives "/opt/app"; for "/x.so" the slash is at 0, where substr would give an
  // empty text.
  return text::FromPathBytes(slash == 0 ? "/" : file.substr(0, slash));
}

void* OpenSystemLibrary(const char* fileName, std::string& why) {
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    why = reason ? reason : fileName;
  }
  return handle;
}

void* FindSymbol(void* handle, const char* name) {
  return handle && name ? dlsym(handle, name) : nullptr;
}
