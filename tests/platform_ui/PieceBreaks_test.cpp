// Offsets between a text and a view's buffer that holds a hidden break before some of its
// characters.
#include "platform/ui/PieceBreaks.h"

#include <gtest/gtest.h>

namespace {

using Side = PieceBreaks::Side;

PieceBreaks BreaksAt3And7() {
  PieceBreaks breaks;  // buffer: t0 t1 t2 | t3 t4 t5 t6 | t7 t8 ...
  breaks.Add(3);
  breaks.Add(7);
  return breaks;
}

TEST(PieceBreaks, OffsetsEitherSideOfEachBreak) {
  const PieceBreaks breaks = BreaksAt3And7();
  struct Case {
    int at, before, after;
  } cases[] = {
      {0, 0, 0},    {2, 2, 2},  // before any break
      {3, 3, 4},                // at the first break: before or after its hidden character
      {5, 6, 6},    {7, 8, 9},  // between the breaks, at the second
      {10, 12, 12},             // beyond both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(breaks.ToBuffer(c.at, Side::BeforeBreak), c.before);
    EXPECT_EQ(breaks.ToBuffer(c.at, Side::AfterBreak), c.after);
    // Both buffer offsets of a text position lead back to it.
    EXPECT_EQ(breaks.ToText(c.before), c.at);
    EXPECT_EQ(breaks.ToText(c.after), c.at);
  }
  for (int offset = 0; offset <= 12; ++offset) {
    const int at = breaks.ToText(offset);
    EXPECT_LE(breaks.ToBuffer(at, Side::BeforeBreak), offset);
    EXPECT_GE(breaks.ToBuffer(at, Side::AfterBreak), offset);
  }
}

TEST(PieceBreaks, ReplacedTextTakesItsBreaksAlong) {
  PieceBreaks breaks = BreaksAt3And7();
  breaks.Add(5);  // not beyond the last: ignored
  EXPECT_EQ(breaks.Count(), 2);
  breaks.DropFrom(8);
  EXPECT_EQ(breaks.Count(), 2);
  breaks.DropFrom(7);  // the text from the second break's character on goes: so does it
  EXPECT_EQ(breaks.Count(), 1);
  EXPECT_EQ(breaks.ToBuffer(9, Side::BeforeBreak), 10);
  breaks.Add(6);
  EXPECT_EQ(breaks.ToText(11), 9);
  breaks.Clear();
  EXPECT_TRUE(breaks.Empty());
  EXPECT_EQ(breaks.ToBuffer(9, Side::AfterBreak), 9);
}

}  // namespace
