#pragma once
// Renders a window's widgets (also the parts beyond the screen's edge) into
// build/screenshots/<file>, for looking at a window the tests drove.
#include <gtk/gtk.h>

#include <string>

namespace testsupport {

// False when the window has no size yet or the PNG could not be written.
bool SaveWindowScreenshot(GtkWidget* window, const std::string& file);

}  // namespace testsupport
