#include "platform/resources.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::map<std::pair<int, std::string>, ResourceBytes>& Table() {
  static auto* table = new std::map<std::pair<int, std::string>, ResourceBytes>;
  return *table;
}
}  // namespace

void RegisterResource(int id, const char* type, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(Mutex());
  Table()[{id, type ? type : ""}] = ResourceBytes{static_cast<const unsigned char*>(data), size};
}

ResourceBytes FindResource(int id, const char* type) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto it = Table().find({id, type ? type : ""});
  return it == Table().end() ? ResourceBytes{} : it->second;
}
