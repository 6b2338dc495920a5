#pragma once
// What the X server shows of the program's windows, read from the server itself: a window's
// shape, whether a tooltip is up, and the whole screen as a PNG.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

namespace testsupport {

// The bounding shape of the window on the server, as rectangles in window coordinates; one
// rectangle of the window's size when it has no shape; empty when it is not on the screen.
std::vector<RECT> ServerShapeOf(GtkWidget* window);
bool ShapeHasPixel(const std::vector<RECT>& shape, int x, int y);

// Whether one of the toolkit's tooltip windows of this program is shown now.
bool ToolTipShown();

// The screen into build/screenshots/<file>; false when it could not be saved.
bool SaveScreenShot(const std::string& file);

}  // namespace testsupport
