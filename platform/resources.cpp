/*
 * Keeps a process-wide table of embedded byte blocks, found by id and case-folded type name.
 * RegisterEmbeddedResource fills it and LoadResourceData looks things up, both under one mutex;
 * ExtractResourceToFile builds on the lookup to write a block to disk.
 */
#include "platform/resources.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/filelock.h"
#include "platform/text.h"

namespace {

// Points at the registered bytes without copying or owning them, so they must outlive every
// lookup.
struct Blob {
  const unsigned char* data;
  size_t size;
};

std::wstring Fold(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}

std::map<std::pair<int, std::wstring>, Blob>& Table() {
  // Built on first use, so registrations that run during static initialization find a ready table
  // whatever the order of the source files.
  static std::map<std::pair<int, std::wstring>, Blob> table;
  return table;
}

}  // namespace

void RegisterEmbeddedResource(int id, const char* type, const unsigned char* data, size_t size) {
  std::lock_guard<std::mutex> lock(TableMutex());
  Table()[{id, Fold(text::FromUtf8(type ? type : ""))}] = Blob{data, size};
}

const unsigned char* LoadResourceData(const void*, int id, size_t* size, const wchar_t* type) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find({id, Fold(type ? type : L"")});
  if (it == Table().end()) return nullptr;
  if (size) *size = it->second.size;
  return it->second.data;
}

bool ExtractResourceToFile(const void* module, int id, const char* path, const char* type) {
  size_t size = 0;
  const unsigned char* data =
      LoadResourceData(module, id, &size, text::FromUtf8(type ? type : "").c_str());
  if (!data || !path || !*path) return false;
  return platform::UpdateFileLocked(
      path,
      [&](const std::string&, bool, std::string& out) {
        out.assign(reinterpret_cast<const char*>(data), size);
        return true;
      },
      true, 0644);
}
