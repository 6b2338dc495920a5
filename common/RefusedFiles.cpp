#include "common/RefusedFiles.h"

#include <mutex>
#include <set>

#include "common/Log.h"
#include "platform/filelock.h"
#include "platform/text.h"

namespace {

std::mutex& NamedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Paths already named in this run's log.
std::set<std::wstring>& Named() {
  static std::set<std::wstring> named;
  return named;
}

void LogRefusedSettingsFile(const std::string& path, uint64_t size) {
  LogRefusedFile(text::FromPathBytes(path), size, platform::kMaxSettingsFileBytes);
}

}  // namespace

void LogRefusedFile(const std::wstring& path, uint64_t size, uint64_t limit) {
  if (GetLogFilePath().empty()) return;  // the line would be lost: the next refusal tells it
  {
    std::lock_guard<std::mutex> lock(NamedMutex());
    if (!Named().insert(path).second) return;
  }
  WriteLog(L"[Zorad2Avu] %s refused unread: %llu bytes, more than its limit of %llu", path,
           static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
}

void LogRefusedSettingsFiles() {
  platform::SetOversizedSettingsFileReport(&LogRefusedSettingsFile);
}
