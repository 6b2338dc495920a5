/*
 * Reads back what is on the screen for tests to check. ServerShapeOf asks the X server for a
 * window's shape and ShapeHasPixel tests points against the result; ToolTipShown looks through
 * GTK's own window list, and SaveScreenShot runs an external tool.
 */
#include "support/ScreenState.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>

#include <cstring>

#include "support/Fixtures.h"

namespace testsupport {

std::vector<RECT> ServerShapeOf(GtkWidget* window) {
  std::vector<RECT> shape;
  GdkWindow* gdkWindow = window ? gtk_widget_get_window(window) : nullptr;
  if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return shape;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdkWindow));
  // Sends the requests still buffered and waits until the server has handled them, so a shape set
  // just before is seen.
  XSync(display, False);
  int count = 0, ordering = 0;
  XRectangle* rects =
      XShapeGetRectangles(display, GDK_WINDOW_XID(gdkWindow), ShapeBounding, &count, &ordering);
  // Turns position and size into corners: x 10 with width 5 gives right 15.
  for (int i = 0; i < count; ++i)
    shape.push_back(
        {rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
  if (rects) XFree(rects);
  return shape;
}

bool ShapeHasPixel(const std::vector<RECT>& shape, int x, int y) {
  for (const RECT& r : shape)
    if (PtInRect(r, {x, y})) return true;
  return false;
}

bool ToolTipShown() {
  bool shown = false;
  // The caller owns the list but not the windows in it, so only the list is freed.
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (std::strcmp(G_OBJECT_TYPE_NAME(l->data), "GtkTooltipWindow") == 0 &&
        gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      shown = true;
  g_list_free(windows);
  return shown;
}

bool SaveScreenShot(const std::string& file) {
  const std::string folder = TEST_BINARY_DIR "/screenshots";
  // The result is ignored because the folder may exist already from an earlier shot.
  mkdir(folder.c_str(), 0755);
  return RunProgram({"import", "-window", "root", folder + "/" + file});
}

}  // namespace testsupport
