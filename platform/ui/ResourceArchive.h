#pragma once
// The skin: layouts and images, read from a ZIP archive held in memory (the packed skin or
// "toolbox.dat"), or from plain files below the skin folder when no archive is set.
// Names use '/' or '\\'; archive names are matched without regard to case. Names that begin
// with "../" and full paths are always plain files: relative ones are taken from the skin
// folder.
#include <memory>
#include <optional>
#include <string>

class ResourceArchive {
 public:
  // The bytes are copied; password is tried for encrypted entries (empty: none).
  static std::shared_ptr<ResourceArchive> FromMemory(const void* data, size_t size,
                                                     const std::wstring& password);
  ~ResourceArchive();
  std::optional<std::string> Read(const std::wstring& name) const;
  bool Contains(const std::wstring& name) const;

 private:
  ResourceArchive() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Normalises a skin-relative name: '\\' becomes '/', leading "./" and "/" are dropped.
std::wstring NormaliseResourceName(const std::wstring& name);
