#pragma once
// The program's log "conver.log" and its developer traces.
//
// WriteLog appends one line per call: "[month/day hour:minute:second]-message" in local time
// without leading zeros, then CR LF, UTF-8. Control characters in the message (line ends,
// tabs, C1 controls, line and paragraph separators) are written as escapes ("\n", "\x1B",
// "\u2028"), so every call makes exactly one line. Each line is one write to a file opened for
// appending, under a process-wide lock, so concurrent writers never lose or mix lines. A
// formatted message keeps at most 511 characters. The format is always one written in the
// program; a text from outside (a server or library message) goes in as a "%s" argument.
// Lines are dropped until SetLogFilePath has named the file.
//
// DebugPrint sends a formatted trace to standard error when the environment variable
// QELAT_DEBUG is set (and non-empty), and does nothing otherwise.
//
// Formats are those of FormatW (platform/format.h).
#include <cstddef>
#include <string>

#include "platform/format.h"

constexpr size_t kLogMessageMaxChars = 511;

void SetLogFilePath(const std::wstring& path);
std::wstring GetLogFilePath();

// Appends the message as one line (cut to kLogMessageMaxChars characters, then escaped).
void WriteLogText(const std::wstring& message);
// The message with its control characters escaped as in the log.
std::wstring EscapeLogText(const std::wstring& message);
// Appends the bytes as they are: no stamp, no line end.
void WriteLogRaw(const std::string& bytes);

template <class... Args>
void WriteLog(std::wstring_view format, const Args&... args) {
  WriteLogText(FormatW(format, args...));
}
template <class... Args>
void WriteLog(const wchar_t* format, const Args&... args) {
  if (format) WriteLogText(FormatW(std::wstring_view(format), args...));
}

bool IsDebugOutputOn();
void DebugPrintText(const std::wstring& text);

template <class... Args>
void DebugPrint(std::wstring_view format, const Args&... args) {
  if (IsDebugOutputOn()) DebugPrintText(FormatW(format, args...));
}
template <class... Args>
void DebugPrint(const wchar_t* format, const Args&... args) {
  if (format && IsDebugOutputOn()) DebugPrintText(FormatW(std::wstring_view(format), args...));
}

// The system's text for an error number (-1: the calling thread's errno) as a trace.
void DebugPrintLastError(int error = -1);

// The line stamp for a local time: "[2/3 9:5:7]".
std::wstring FormatLogStamp(int month, int day, int hour, int minute, int second);

// Copies from source at position: the destination's length, or only what remains of the
// source when the two together reach its end. False when position lies beyond the source.
bool CopyBytesAt(const unsigned char* source, size_t sourceLength, size_t position,
                 unsigned char* destination, size_t destinationLength, size_t* copied);

// MD5 (32 lower-case hex digits) of the two texts joined, as UTF-8.
std::wstring Md5OfTwoStrings(const std::wstring& first, const std::wstring& second);
