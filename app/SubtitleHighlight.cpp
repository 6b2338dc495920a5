/*
 * Follows playback through the result text. A position becomes ticks, EnterSegment reports a
 * change of segment once, and Search finds that segment's text onward from the previous highlight.
 * The last segment and the search position carry over between calls, so a new playback needs Reset
 * first.
 */
#include "app/SubtitleHighlight.h"

#include <cmath>
#include <cwctype>

namespace {

bool HasAsciiLetter(const std::wstring& s) {
  for (wchar_t c : s)
    if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) return true;
  return false;
}

// Lower-cases character by character, so positions in the copy are positions in the original.
std::wstring LowerCopy(const std::wstring& s) {
  std::wstring out(s);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

}  // namespace

std::wstring ConvertChineseDigit(const std::wstring& text) {
  static const std::wstring kDigits = L"一二三四五六七八九";
  if (text.size() != 1) return text;
  // The place in the list gives the digit: 三 is at 2, and '1' + 2 is "3".
  size_t at = kDigits.find(text[0]);
  if (at == std::wstring::npos) return text;
  return std::wstring(1, static_cast<wchar_t>(L'1' + at));
}

int64_t PlayPositionToTicks(double seconds) {
  // For example, 1.5 seconds gives 15,000,000.
  double ticks = seconds * 1000.0 * 10000.0;
  // Also false for NaN; the limit keeps the conversion defined.
  if (!(ticks > 0.0) || ticks >= 9.2e18) return 0;
  return static_cast<int64_t>(ticks);
}

void CSubtitleHighlight::Reset() {
  m_searchPosition = 0;
  m_lastSegment = -1;
}

bool CSubtitleHighlight::EnterSegment(int64_t position, const SegmentLookup& lookup,
                                      std::wstring& key) {
  if (position == 0) return false;
  std::wstring text;
  int index = lookup(position, text);
  if (index == -1 || index == m_lastSegment) return false;
  // Remembered even when the text is empty or the later search fails, so a segment is reported
  // once on entry and not on each tick.
  m_lastSegment = index;
  key = std::move(text);
  return true;
}

std::optional<CSubtitleHighlight::Selection> CSubtitleHighlight::Search(const std::wstring& key,
                                                                        const std::wstring& text,
                                                                        int selectionEnd) {
  if (key.empty()) return std::nullopt;
  if (selectionEnd != -1) m_searchPosition = selectionEnd;
  const bool fold = HasAsciiLetter(key);
  const std::wstring haystack = fold ? LowerCopy(text) : text;
  const std::wstring needle = fold ? LowerCopy(key) : key;
  const int from = m_searchPosition;
  // A position equal to the text's length is still valid for find; one beyond it, as after the
  // text got shorter, gives no selection.
  if (from < 0 || static_cast<size_t>(from) > haystack.size()) return std::nullopt;

  size_t found = haystack.find(needle, static_cast<size_t>(from));
  if (found == std::wstring::npos) return std::nullopt;
  // With from at 20, 三 found at 35 is 15 ahead, so "3" is tried, and a "3" at 24 is taken instead.
  // A far key that has no digit form gives nothing.
  if (found - from > kNearDistance) {
    const std::wstring alternative = ConvertChineseDigit(needle);
    if (alternative == needle) return std::nullopt;
    size_t near = haystack.find(alternative, static_cast<size_t>(from));
    if (near != std::wstring::npos && near - from < kNearDistance) found = near;
  }
  // key.size() fits each form: lower-casing keeps the length, and a digit replaces exactly one
  // character.
  Selection selection{static_cast<int>(found), static_cast<int>(found + key.size())};
  m_searchPosition = selection.end;
  return selection;
}
