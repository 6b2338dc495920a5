#pragma once
// The subtitle entries of each converted file under its source path. The conversion worker
// files entries while the UI thread reads them, so every access takes the map's lock and
// readers get copies. Keys are ordered by their UTF-16 code units.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/SrtEntry.h"

struct Utf16Less {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class CSubtitleMap {
 public:
  // Files the entries under path, replacing what the path held.
  void Set(const std::wstring& path, std::vector<SrtEntry> entries);
  std::optional<std::vector<SrtEntry>> Find(const std::wstring& path) const;
  void Clear();
  size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::map<std::wstring, std::vector<SrtEntry>, Utf16Less> m_map;
};
