/*
 * Converts between text positions and buffer offsets by counting, in one sorted list, the breaks
 * that lie before them.
 */
#include "platform/ui/PieceBreaks.h"

#include <algorithm>

void PieceBreaks::Add(int at) {
  // Refusing a position not beyond the last keeps the list strictly ascending, which the binary
  // searches need.
  if (m_at.empty() || at > m_at.back()) m_at.push_back(at);
}

void PieceBreaks::DropFrom(int at) {
  m_at.erase(std::lower_bound(m_at.begin(), m_at.end(), at), m_at.end());
}

int PieceBreaks::ToBuffer(int at, Side side) const {
  // With breaks at 3 and 6, position 3 gives offset 3 before the break and 4 after it.
  const auto before = side == Side::BeforeBreak ? std::lower_bound(m_at.begin(), m_at.end(), at)
                                                : std::upper_bound(m_at.begin(), m_at.end(), at);
  return at + static_cast<int>(before - m_at.begin());
}

int PieceBreaks::ToText(int offset) const {
  // Break i sits at buffer offset m_at[i] + i, which grows with i: count those before `offset`.
  int low = 0, high = Count();
  while (low < high) {
    const int mid = (low + high) / 2;
    if (m_at[mid] + mid < offset)
      low = mid + 1;
    else
      high = mid;
  }
  return offset - low;
}
