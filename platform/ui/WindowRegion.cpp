#include "platform/ui/WindowRegion.h"

#include <algorithm>
#include <cmath>

namespace {

// How many pixels the corner ellipse cuts from the row `fromEdge` rows away from the top or
// bottom edge. Pixel centres are whole numbers; the ellipse's radii are (size - 1) / 2.
int CornerInset(int fromEdge, int ellipseWidth, int ellipseHeight) {
  const double a = (ellipseWidth - 1) / 2.0, b = (ellipseHeight - 1) / 2.0;
  if (a <= 0 || b <= 0 || fromEdge >= b) return 0;
  const double dy = (b - fromEdge) / b;
  const double inset = a - a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
  return static_cast<int>(std::ceil(inset - 1e-9));
}

}  // namespace

std::vector<RECT> RoundRectRegion(int width, int height, int ellipseWidth, int ellipseHeight) {
  std::vector<RECT> bands;
  if (width <= 0 || height <= 0) return bands;
  ellipseWidth = std::min(ellipseWidth, width);
  ellipseHeight = std::min(ellipseHeight, height);
  for (int y = 0; y < height; ++y) {
    const int inset = CornerInset(std::min(y, height - 1 - y), ellipseWidth, ellipseHeight);
    const RECT row{inset, y, width - inset, y + 1};
    if (row.left >= row.right) continue;  // the curve's tip passes between two pixel centres
    if (!bands.empty() && bands.back().bottom == row.top && bands.back().left == row.left &&
        bands.back().right == row.right)
      bands.back().bottom = row.bottom;
    else
      bands.push_back(row);
  }
  return bands;
}
