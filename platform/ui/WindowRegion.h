#pragma once
// Window regions: the part of a window that is shown and takes input. A rounded rectangle is
// given as the bands of rows that share the same left and right edges.
#include <vector>

#include "platform/ui/UIDefs.h"

// The rounded rectangle of width by height whose corners are quarters of an ellipse
// ellipseWidth by ellipseHeight wide (the ellipse passing through the corner pixels' centres, so
// a 3 by 3 ellipse cuts the one corner pixel). Ellipses larger than the rectangle are cut to
// it; 1 or less gives square corners. Empty for an empty rectangle.
std::vector<RECT> RoundRectRegion(int width, int height, int ellipseWidth, int ellipseHeight);
