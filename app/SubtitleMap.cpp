#include "app/SubtitleMap.h"

#include <algorithm>

namespace {
// The first UTF-16 code unit of a code point: characters beyond the BMP start with a lead
// surrogate (0xD800..0xDBFF), which sorts below the BMP's 0xE000..0xFFFF.
unsigned LeadUnit(wchar_t c) {
  auto cp = static_cast<unsigned>(c);
  return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
}
unsigned TrailUnit(wchar_t c) {
  auto cp = static_cast<unsigned>(c);
  return cp >= 0x10000 ? 0xDC00 + ((cp - 0x10000) & 0x3FF) : 0;
}
}  // namespace

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    unsigned la = LeadUnit(a[i]), lb = LeadUnit(b[i]);
    if (la != lb) return la < lb;
    // Same lead unit: both lie beyond the BMP, the trail unit decides.
    return TrailUnit(a[i]) < TrailUnit(b[i]);
  }
  return a.size() < b.size();
}

void CSubtitleMap::Set(const std::wstring& path, std::vector<SrtEntry> entries) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_map[path] = std::move(entries);
}

std::optional<std::vector<SrtEntry>> CSubtitleMap::Find(const std::wstring& path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_map.find(path);
  if (it == m_map.end()) return std::nullopt;
  return it->second;
}

void CSubtitleMap::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_map.clear();
}

size_t CSubtitleMap::Size() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_map.size();
}
