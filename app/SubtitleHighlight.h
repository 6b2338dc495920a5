#pragma once
// The subtitle highlight during playback, without a screen: which segment the player's
// position is in, and where that segment's text stands in the result text. Each search starts
// where the previous highlight ended, so the text is scanned forward once over a playback.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// "1" to "9" for a text that is exactly one of 一 二 三 四 五 六 七 八 九; any other text as it is.
std::wstring ConvertChineseDigit(const std::wstring& text);

// A playing position in seconds as a count of 100-ns units (truncated); 0 for a position that
// is not a positive finite number or does not fit.
int64_t PlayPositionToTicks(double seconds);

class CSubtitleHighlight {
 public:
  // A key found further ahead than this is tried in its digit form.
  static constexpr int kNearDistance = 10;

  struct Selection {
    int start = 0;
    int end = 0;
    bool operator==(const Selection&) const = default;
  };
  // Index (0-based) of the segment holding a position, -1 for none, with the segment's text.
  using SegmentLookup = std::function<int(int64_t position, std::wstring& text)>;

  // A new playback: search from the top, no segment yet.
  void Reset();

  // First half of a tick: true when the position entered a segment other than the last one;
  // key is then the segment's text (possibly empty). A position of 0, no segment or the same
  // segment gives false.
  bool EnterSegment(int64_t position, const SegmentLookup& lookup, std::wstring& key);

  // Second half: searches the key in text from the search position (the box's selection end
  // when it is not -1, so a caret the user placed moves the search). Returns the characters to
  // select, and moves the search position to their end; nothing when the key is not found near
  // enough in any form.
  std::optional<Selection> Search(const std::wstring& key, const std::wstring& text,
                                  int selectionEnd);

  int SearchPosition() const { return m_searchPosition; }
  int LastSegment() const { return m_lastSegment; }

 private:
  int m_searchPosition = 0;
  int m_lastSegment = -1;
};
