/*
 * Remembers refused files by path, so that repeated refusals write one log line. A refusal met
 * while the log has no file is still recorded, and is written by a later refusal of that file or
 * by LogRefusedFilesAgain. One mutex guards the map and its records.
 */
#include "common/RefusedFiles.h"

#include <map>
#include <mutex>

#include "common/Log.h"
#include "platform/filelock.h"
#include "platform/text.h"

namespace {

struct Refusal {
  uint64_t size = 0;
  uint64_t limit = 0;
  bool logged = false;
};

std::mutex& RefusalsMutex() {
  static std::mutex mutex;
  return mutex;
}

// This run's refused files by path.
std::map<std::wstring, Refusal>& Refusals() {
  static std::map<std::wstring, Refusal> refusals;
  return refusals;
}

// Names the file in the log unless the log has no file yet (then a later refusal tells it).
void Tell(const std::wstring& path, Refusal& refusal) {
  if (GetLogFilePath().empty()) return;
  // The callers hold the refusals mutex, so nothing reached from here may call LogRefusedFile: the
  // mutex is not recursive.
  WriteLog(L"[Zorad2Avu] %s refused unread: %llu bytes, more than its limit of %llu", path,
           static_cast<unsigned long long>(refusal.size),
           static_cast<unsigned long long>(refusal.limit));
  refusal.logged = true;
}

void LogRefusedSettingsFile(const std::string& path, uint64_t size) {
  LogRefusedFile(text::FromPathBytes(path), size, platform::kMaxSettingsFileBytes);
}

}  // namespace

void LogRefusedFile(const std::wstring& path, uint64_t size, uint64_t limit) {
  std::lock_guard<std::mutex> lock(RefusalsMutex());
  Refusal& refusal = Refusals()[path];
  if (refusal.logged) return;
  refusal.size = size;
  refusal.limit = limit;
  Tell(path, refusal);
}

void LogRefusedFilesAgain() {
  std::lock_guard<std::mutex> lock(RefusalsMutex());
  // Tell does not look at the logged flag, so files named before are written again.
  for (auto& [path, refusal] : Refusals()) Tell(path, refusal);
}

void LogRefusedSettingsFiles() {
  platform::SetOversizedSettingsFileReport(&LogRefusedSettingsFile);
}
