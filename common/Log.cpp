/*
 * Appends stamped, escaped lines or raw bytes to a log file and prints traces to standard error,
 * with small text helpers at the end. The path and its mutex are shared by the setter, the getter
 * and both writers, which hold the lock through the append. SetLogFilePath has to come first,
 * since output is dropped while the path is empty.
 */
#include "common/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "common/Md5.h"
#include "platform/filelock.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

// Built on first use, so logging works even during static initialisation in other files.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

std::string& LogPath() {
  static std::string path;
  return path;
}

}  // namespace

void SetLogFilePath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogPath() = text::ToPathBytes(path);
}

std::wstring GetLogFilePath() {
  std::lock_guard<std::mutex> lock(LogMutex());
  return text::FromPathBytes(LogPath());
}

std::wstring FormatLogStamp(int month, int day, int hour, int minute, int second) {
  return FormatW(L"[%d/%d %d:%d:%d]", month, day, hour, minute, second);
}

std::wstring EscapeLogText(const std::wstring& message) {
  std::wstring out;
  out.reserve(message.size());
  for (wchar_t c : message) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (!control) {
      out += c;
    } else if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\t') {
      out += L"\\t";
    } else {
      out += FormatW(c > 0xFF ? L"\\u%04X" : L"\\x%02X", static_cast<unsigned>(c));
    }
  }
  return out;
}

// The cut precedes the escaping, so a written line can be longer than the limit: 511 tabs become
// 1022 characters.
void WriteLogText(const std::wstring& message) {
  // One call, one line: a file name holding a line end cannot forge a line of its own.
  std::wstring cut = EscapeLogText(message.substr(0, kLogMessageMaxChars));
  // The time is taken before the lock, so lines of competing threads may land slightly out of time
  // order.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::wstring line =
      FormatLogStamp(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec) +
      L"-" + cut + L"\r\n";
  std::string bytes = text::ToUtf8(line);
  std::lock_guard<std::mutex> lock(LogMutex());
  if (LogPath().empty()) return;
  platform::AppendToFile(LogPath(), bytes);
}

void WriteLogRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (LogPath().empty() || bytes.empty()) return;
  platform::AppendToFile(LogPath(), bytes);
}

bool IsDebugOutputOn() {
  const char* v = std::getenv("QELAT_DEBUG");
  return v && *v;
}

void DebugPrintText(const std::wstring& message) {
  std::string bytes = text::ToUtf8(message.substr(0, kLogMessageMaxChars));
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void DebugPrintLastError(int error) {
  // Read before anything else is called, as a later call could change errno.
  if (error == -1) error = errno;
  DebugPrint(L"%s\n", GetErrorMessageText(error));
}

bool CopyBytesAt(const unsigned char* source, size_t sourceLength, size_t position,
                 unsigned char* destination, size_t destinationLength, size_t* copied) {
  // Tested first so that the subtraction below cannot wrap. With 10 source bytes, position 8 and
  // room for 4, two bytes are copied; position 10 succeeds with none.
  if (position > sourceLength) return false;
  size_t n = destinationLength;
  if (n > sourceLength - position) n = sourceLength - position;
  for (size_t i = 0; i < n; ++i) destination[i] = source[position + i];
  if (copied) *copied = n;
  return true;
}

// No separator is put between the texts, so "ab" + "c" and "a" + "bc" give the same digest.
std::wstring Md5OfTwoStrings(const std::wstring& first, const std::wstring& second) {
  return text::FromUtf8(Md5Hex(text::ToUtf8(first) + text::ToUtf8(second)));
}
