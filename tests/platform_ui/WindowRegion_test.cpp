#include "platform/ui/WindowRegion.h"

#include <gtest/gtest.h>

namespace {

bool Has(const std::vector<RECT>& region, int x, int y) {
  for (const RECT& r : region)
    if (PtInRect(r, {x, y})) return true;
  return false;
}

int Area(const std::vector<RECT>& region) {
  int area = 0;
  for (const RECT& r : region) area += r.Width() * r.Height();
  return area;
}

TEST(WindowRegion, CornersAreCutAlikeAndTheRestIsWhole) {
  const struct Case {
    int width, height, ellipseWidth, ellipseHeight, cutPerCorner;
  } cases[] = {
      {294, 230, 3, 3, 1},   // the pop-ups' rounding: the corner pixel only
      {720, 620, 6, 6, 5},   // the main window's: 3, 1 and 1 pixels of the top rows
      {40, 30, 0, 0, 0},     // no rounding
      {40, 30, 1, 1, 0},     // too small to cut anything
      {40, 30, 12, 12, 14},  // a wider curve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.ellipseWidth);
    const auto region = RoundRectRegion(c.width, c.height, c.ellipseWidth, c.ellipseHeight);
    EXPECT_EQ(Area(region), c.width * c.height - 4 * c.cutPerCorner);
    // Mirror images: every band has equal insets, and the top mirrors the bottom.
    for (const RECT& band : region) {
      EXPECT_EQ(band.left, c.width - band.right);
      EXPECT_TRUE(Has(region, band.left, c.height - band.top - 1));
      EXPECT_FALSE(band.left > 0 && Has(region, band.left - 1, c.height - band.top - 1));
    }
    // The edges' middles are always in; the corner pixel goes whenever anything is cut.
    for (auto [x, y] : {std::pair{c.width / 2, 0},
                        {0, c.height / 2},
                        {c.width - 1, c.height / 2},
                        {c.width / 2, c.height - 1}})
      EXPECT_TRUE(Has(region, x, y));
    EXPECT_EQ(Has(region, 0, 0), c.cutPerCorner == 0);
    EXPECT_EQ(Has(region, c.width - 1, c.height - 1), c.cutPerCorner == 0);
  }
}

TEST(WindowRegion, CurveLargerThanTheWindowIsCutToItAndEmptyWindowsHaveNone) {
  const auto region = RoundRectRegion(20, 10, 100, 100);
  EXPECT_EQ(region, RoundRectRegion(20, 10, 20, 10));  // an ellipse filling the window
  ASSERT_FALSE(region.empty());
  for (const RECT& band : region) EXPECT_LT(band.left, band.right);
  EXPECT_TRUE(Has(region, 10, 5));
  EXPECT_FALSE(Has(region, 2, 1));
  EXPECT_FALSE(Has(region, 17, 8));
  EXPECT_TRUE(RoundRectRegion(0, 10, 3, 3).empty());
  EXPECT_TRUE(RoundRectRegion(10, -1, 3, 3).empty());
}

}  // namespace
