/*
 * Picks the GDK monitor whose full geometry shares the largest area with the rectangle, then
 * returns that monitor's work area as edges, not as GDK's origin and size.
 */
#include "platform/ui/WorkArea.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/PaintManager.h"

RECT GetMonitorWorkArea(RECT window) {
  if (!CPaintManagerUI::HasScreen()) return {0, 0, 1280, 800};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0, 1280, 800};
  GdkMonitor* best = nullptr;
  long bestOverlap = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const long w =
        std::min<long>(window.right, area.x + area.width) - std::max<long>(window.left, area.x);
    const long h =
        std::min<long>(window.bottom, area.y + area.height) - std::max<long>(window.top, area.y);
    // Both sides are tested because two negative ones multiply to a positive: -100 by -50 would
    // count as 5000. On a tie the first monitor stays.
    if (w > 0 && h > 0 && w * h > bestOverlap) best = monitor, bestOverlap = w * h;
  }
  if (!best) best = gdk_display_get_primary_monitor(display);
  if (!best) best = gdk_display_get_monitor(display, 0);
  if (!best) return {0, 0, 1280, 800};
  GdkRectangle work;
  gdk_monitor_get_workarea(best, &work);
  return {work.x, work.y, work.x + work.width, work.y + work.height};
}
