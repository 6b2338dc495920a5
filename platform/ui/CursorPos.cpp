/*
 * Follows GDK's default display to its seat and that seat's pointer device; when any link is
 * missing the answer is FALSE, with the point already zeroed.
 */
#include "platform/ui/CursorPos.h"

#include <gtk/gtk.h>

#include "platform/ui/PaintManager.h"

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = {0, 0};
  if (!CPaintManagerUI::HasScreen()) return FALSE;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return FALSE;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  *point = {x, y};
  return TRUE;
}
