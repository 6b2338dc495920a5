#pragma once
// A map from text keys to pointers the caller owns (menu check states and the like).
#include <map>
#include <string>

class CStdStringPtrMap {
 public:
  explicit CStdStringPtrMap(int buckets = 83) {}
  bool Insert(const std::wstring& key, void* data) { return m_map.emplace(key, data).second; }
  void* Set(const std::wstring& key, void* data) {
    void* old = Find(key);
    m_map[key] = data;
    return old;
  }
  void* Find(const std::wstring& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : it->second;
  }
  bool Remove(const std::wstring& key) { return m_map.erase(key) != 0; }
  void RemoveAll() { m_map.clear(); }
  int GetSize() const { return int(m_map.size()); }
  const std::map<std::wstring, void*>& Items() const { return m_map; }

 private:
  std::map<std::wstring, void*> m_map;
};
