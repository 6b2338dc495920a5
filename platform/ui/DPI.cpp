/*
 * Multiplies the screen's font resolution by the primary monitor's whole-number scale factor.
 */
#include "platform/ui/DPI.h"

#include <gtk/gtk.h>

#include "platform/ui/PaintManager.h"

int CDPI::GetMainMonitorDPI() {
  if (!CPaintManagerUI::HasScreen()) return 96;
  GdkScreen* screen = gdk_screen_get_default();
  double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
  int scale = 1;
  if (GdkDisplay* display = gdk_display_get_default())
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display))
      scale = gdk_monitor_get_scale_factor(monitor);
  // GDK reports -1 when no resolution is set, which counts as 96; 120 with scale 2 gives 240.
  int dpi = resolution > 0 ? int(resolution + 0.5) : 96;
  return dpi * scale;
}

bool CDPI::SetDPIAwareness(PROCESS_DPI_AWARENESS awareness) {
  m_awareness = awareness;
  return true;
}
