// Where a text shown in pieces is broken. Each break is one hidden character that the view's
// buffer holds before a character of the text; offsets convert between the text (what the
// control holds and hands out) and the buffer (what the view counts).
#pragma once

#include <vector>

class PieceBreaks {
 public:
  // At a break, a text position has two buffer offsets: before the hidden character or after it.
  enum class Side { BeforeBreak, AfterBreak };

  // A break before the text's character `at`, beyond every break made so far.
  void Add(int at);
  // Forgets the breaks before characters from `at` on (that part of the text goes).
  void DropFrom(int at);
  void Clear() { m_at.clear(); }
  bool Empty() const { return m_at.empty(); }
  int Count() const { return static_cast<int>(m_at.size()); }

  int ToBuffer(int at, Side side) const;
  // A break's own offset and the offset after it are the same text position.
  int ToText(int offset) const;

 private:
  std::vector<int> m_at;  // ascending text positions
};
