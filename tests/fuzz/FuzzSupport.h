#pragma once
// Helpers for the fuzz targets: a private scratch folder for parsers that read files.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// A folder of its own under $TMPDIR (or /tmp), made once and removed when the process exits.
inline const std::string& ScratchFolder() {
  // Never destroyed, so the exit handler can still read it.
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* path = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-XXXXXX");
    if (!::mkdtemp(path->data())) std::abort();
    return path;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*folder, ec);
    });
    return true;
  }();
  (void)cleanup;
  return *folder;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

}  // namespace fuzz
