/*
 * Counts the living wait cursor objects and changes the cursor of the toplevel windows only when
 * the count leaves or returns to zero.
 */
#include "platform/ui/WaitCursor.h"

#include <gtk/gtk.h>

#include "platform/messages.h"
#include "platform/ui/PaintManager.h"

namespace {

int g_depth = 0;
CWaitCursor::Observer g_observer = nullptr;
void* g_observerContext = nullptr;

void SetCursorEverywhere(bool wait) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  // A null cursor makes each window fall back to its default one.
  GdkCursor* cursor = wait ? gdk_cursor_new_from_name(display, "wait") : nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(l->data))) gdk_window_set_cursor(w, cursor);
  g_list_free(windows);
  if (cursor) g_object_unref(cursor);
  // Sends the change to the display now, since the caller may be busy and not return to the main
  // loop for a while.
  gdk_display_flush(display);
  if (g_observer) g_observer(wait, g_observerContext);
}

bool Usable() { return IsUiThread() && CPaintManagerUI::HasScreen(); }

}  // namespace

CWaitCursor::CWaitCursor() {
  if (Usable() && g_depth++ == 0) SetCursorEverywhere(true);
}

CWaitCursor::~CWaitCursor() {
  // The count is tested before it is lowered, so it cannot fall below zero.
  if (Usable() && g_depth > 0 && --g_depth == 0) SetCursorEverywhere(false);
}

bool CWaitCursor::IsShown() { return g_depth > 0; }

void CWaitCursor::SetObserver(Observer observer, void* context) {
  g_observer = observer;
  g_observerContext = context;
}
