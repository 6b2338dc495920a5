#pragma once
// Subtitle entries built from the word timings that come back with a recognised text.
// Times are in units of 100 ns from the beginning of the audio.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SrtEntry {
  int index = 0;  // 1-based cue number within its list
  int64_t start = 0;
  int64_t end = 0;
  std::wstring startText;  // start as "hh:mm:ss,mmm"
  std::wstring endText;
  std::wstring text;

  SrtEntry() = default;
  SrtEntry(int index, int64_t start, int64_t end, const std::wstring& text);

  void CopyFrom(const SrtEntry& other);

  // "%02d:%02d:%02d,%03d" of a 100-ns value; hours are not wrapped at 24. Negative values
  // read as 0.
  static std::wstring FormatTime(int64_t value);
};

// Appends one entry per element of a JSON array of {"Word", "Offset", "Duration"} objects,
// numbering from the list's current size + 1. Returns the array's size; 0 when the text is
// empty or not an array, or when an element is faulty (entries appended before it stay).
int AppendSrtFromWordTimings(std::vector<SrtEntry>& list, std::string_view timings);

// UTF-8 bytes to a wide string; invalid sequences become U+FFFD, the result ends at the first
// NUL. Empty for a null pointer or a length that is not positive.
std::wstring Utf8BytesToCStringW(const char* bytes, int length);
inline std::wstring Utf8BytesToCStringW(std::string_view bytes) {
  return Utf8BytesToCStringW(bytes.data(), static_cast<int>(bytes.size()));
}

// Position (0-based) of the first entry with start <= position <= end; -1 when none covers it.
int FindSrtEntryAt(const std::vector<SrtEntry>& list, int64_t position);
