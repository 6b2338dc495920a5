/*
 * Turns word timings into numbered cues with ready-made time texts and finds the cue at a given
 * time. AppendSrtFromWordTimings builds each entry through the constructor, which formats both
 * times, and FindSrtEntryAt searches such a list. The time texts are not refreshed when start or
 * end changes afterwards.
 */
#include "engine/SrtEntry.h"

#include <json/json.h>

#include <cstdio>
#include <limits>

#include "common/JsonFields.h"
#include "common/Log.h"
#include "platform/text.h"

SrtEntry::SrtEntry(int index, int64_t start, int64_t end, const std::wstring& text)
    : index(index),
      start(start),
      end(end),
      startText(FormatTime(start)),
      endText(FormatTime(end)),
      text(text) {}

void SrtEntry::CopyFrom(const SrtEntry& other) { *this = other; }

std::wstring SrtEntry::FormatTime(int64_t value) {
  if (value < 0) value = 0;
  // 10,000 units make a millisecond and the rest is dropped: 36,615,000,000 gives 3,661,500 ms, or
  // 3,661 s, shown as 01:01:01,500.
  const int64_t ms = value / 10000;
  const int64_t seconds = ms / 1000;
  wchar_t buf[64];
  std::swprintf(buf, sizeof buf / sizeof buf[0], L"%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds % 3600 / 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(ms % 1000));
  return buf;
}

std::wstring Utf8BytesToCStringW(const char* bytes, int length) {
  // The sign is checked before the cast, since a negative length would become a huge size.
  if (bytes == nullptr || length <= 0) return {};
  std::wstring wide = text::FromUtf8(std::string_view(bytes, static_cast<size_t>(length)));
  const size_t nul = wide.find(L'\0');
  if (nul != std::wstring::npos) wide.resize(nul);
  return wide;
}

int AppendSrtFromWordTimings(std::vector<SrtEntry>& list, std::string_view timings) {
  if (timings.empty()) return 0;

  Json::Value root;
  if (!ParseJsonValue(std::string(timings), root)) return 0;
  if (!root.isArray()) return 0;

  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    const Json::Value& element = root[i];
    if (!element.isObject()) return 0;
    std::string bytes;
    int64_t offset = 0, duration = 0, end = 0;
    if (!ReadJsonText(element, "Word", bytes) || !ReadJsonInt64(element, "Offset", offset) ||
        !ReadJsonInt64(element, "Duration", duration))
      return 0;
    // A plain signed sum beyond 64 bits would be undefined behaviour, so overflow is caught here.
    if (__builtin_add_overflow(offset, duration, &end)) return 0;

    // The size is read before the entry is added: with two entries present the new one gets 3.
    const SrtEntry& entry = list.emplace_back(static_cast<int>(list.size()) + 1, offset, end,
                                              Utf8BytesToCStringW(bytes));
    DebugPrint(L"[Zorad2Avu] addSRT %d [%lld-%lld][%0.2f-%0.2f] %s\n", entry.index,
               static_cast<long long>(entry.start), static_cast<long long>(entry.end),
               entry.start / 1e7, entry.end / 1e7, entry.text);
  }
  return static_cast<int>(root.size());
}

int FindSrtEntryAt(const std::vector<SrtEntry>& list, int64_t position) {
  for (size_t i = 0; i < list.size(); ++i) {
    // Both ends count, so with cues 0-10 and 10-20 position 10 gives the first.
    if (list[i].start <= position && list[i].end >= position) return static_cast<int>(i);
  }
  return -1;
}
