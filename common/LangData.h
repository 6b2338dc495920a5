#pragma once
// User-visible texts and service keys from the language data file "language/cn.dat" beside the
// program: an OLE compound file with the scrambled UTF-16LE streams "Text" (interface texts and
// service keys) and "Message" (message-box texts), each a list of NUL-terminated "key=value"
// entries. Keys are case-sensitive and the first entry of a key wins. Every lookup opens and
// reads the file anew, so lookups are safe from any thread and a replaced file is seen at once.
//
// A text used as a printf format goes through FormatLangText / FormatLangMessage (or FormatLangW
// of platform/format.h), which print a text whose conversions do not match the arguments
// literally; never hand a language text to a printf function.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/format.h"

// Full path of the language data file: <program folder>/language/cn.dat.
std::wstring GetLangFilePath();

// Looks `key` up in the stream `streamName` of the file at `filePath`. The output receives at
// most capacity - 1 characters of the value, or of `defaultText` when the file, the stream or the
// key is missing, and is always NUL-terminated (capacity 0 writes nothing). True when found.
bool ReadLangString(const wchar_t* streamName, const wchar_t* key, const wchar_t* defaultText,
                    wchar_t* output, size_t capacity, const wchar_t* filePath);

// The same lookup returning the text (cut to capacity - 1 characters); `found` tells whether the
// key was there.
std::wstring LookupLangString(const std::wstring& streamName, const std::wstring& key,
                              const std::wstring& defaultText, const std::wstring& filePath,
                              size_t capacity = 260, bool* found = nullptr);

// "Text" stream, at most 259 characters, empty when absent.
std::wstring GetLangText(const std::wstring& key);
// "Message" stream, at most 259 characters, empty when absent (message-box texts; the caption is
// the key "Title").
std::wstring GetLangMessage(const std::wstring& key);

// GetLangText / GetLangMessage of the key used as a format with the given arguments (checked).
template <class... Args>
std::wstring FormatLangText(const std::wstring& key, const Args&... args) {
  return FormatLangW(GetLangText(key), args...);
}
template <class... Args>
std::wstring FormatLangMessage(const std::wstring& key, const Args&... args) {
  return FormatLangW(GetLangMessage(key), args...);
}

// Up to 40959 characters.
std::wstring ReadLangStringLong(const std::wstring& streamName, const std::wstring& key,
                                const std::wstring& defaultText, const std::wstring& filePath);

// GetLangText of the key, Base64-decoded into bytes; empty when the key is absent.
std::string GetLangBase64Value(const std::wstring& key);

// The value of the first entry `key` among a stream's unscrambled bytes (NUL-terminated
// UTF-16LE "key=value" entries up to an empty one); nothing when absent.
std::optional<std::wstring> FindLangEntry(const std::vector<uint8_t>& bytes,
                                          const std::wstring& key);

// Undoes (or applies) the build's scramble in place; returns the number of words changed.
int UnscrambleLangData(uint8_t* bytes, size_t count);
// The build's 16-bit scramble key (it must match the shipped file).
uint16_t GetLangScrambleKey();

// Whether the language data at filePath can run the program: the file opens, its "Text" and
// "Message" streams read, and the keys that sign service requests ("SK", "SK2") are there.
// Empty when it can; otherwise the message for the user (naming the file). Without it the
// program would show no texts and sign requests wrongly, which servers answer by signing the
// user out.
std::wstring CheckLangData(const std::wstring& filePath);

// Largest stream that is read; a larger one counts as unreadable.
constexpr size_t kMaxLangStreamBytes = 16u << 20;
