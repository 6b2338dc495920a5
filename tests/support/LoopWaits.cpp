/*
 * Each wait plants a marker in the GLib main loop (an idle, a timer or a frame signal) and pumps
 * messages until it has run or the time is up. PumpUntilDrawn combines the idle and frame markers
 * for its windows.
 */
#include "support/LoopWaits.h"

#include <vector>

#include "platform/messages.h"

namespace testsupport {

namespace {

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Waits for the source that sets `flag` (or for `early`); removes it when it did not run.
bool PumpUntilSet(bool& flag, guint source, int timeoutMs,
                  const std::function<bool()>& early = {}) {
  const bool done = PumpMessagesUntil([&] { return flag || (early && early()); }, timeoutMs);
  // A source that ran has removed itself. One still pending must go now, since it points at a flag
  // on the caller's stack.
  if (!flag) g_source_remove(source);
  return done;
}

// One frame of the window, begun after this call: its layout, its drawing and what follows.
bool DrawFrame(GtkWidget* window, int timeoutMs) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  // A window without a frame clock is not realized, so there is no frame to wait for.
  if (!clock) return true;
  bool painted = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  const bool done = PumpMessagesUntil([&] { return painted; }, timeoutMs);
  g_signal_handler_disconnect(clock, handler);
  return done;
}

}  // namespace

bool PumpQueued(int timeoutMs) {
  bool ran = false;
  const guint source = g_idle_add_full(G_PRIORITY_LOW, SetFlag, &ran, nullptr);
  return PumpUntilSet(ran, source, timeoutMs);
}

bool PumpPastTimer(int ms, const std::function<bool()>& early, int timeoutMs) {
  bool fired = false;
  const guint source = g_timeout_add(static_cast<guint>(ms), SetFlag, &fired);
  // The margin comes on top of the timer: 200 ms with the default gives a bound of 30200 ms.
  return PumpUntilSet(fired, source, ms + timeoutMs, early);
}

bool PumpUntilDrawn(GtkWidget* window, int timeoutMs) {
  std::vector<GtkWidget*> windows;
  if (window) {
    // The reference keeps the pointer valid if a handler destroys the window while the loop runs.
    windows.push_back(GTK_WIDGET(g_object_ref(gtk_widget_get_toplevel(window))));
  } else {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next)
      if (gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        windows.push_back(GTK_WIDGET(g_object_ref(l->data)));
    g_list_free(toplevels);
  }
  bool done = true;
  for (int round = 0; round < 2 && done; ++round) {
    done = PumpQueued(timeoutMs);
    for (GtkWidget* w : windows)
      if (done && gtk_widget_get_mapped(w)) done = DrawFrame(w, timeoutMs);
  }
  done = done && PumpQueued(timeoutMs);
  for (GtkWidget* w : windows) g_object_unref(w);
  if (done && gdk_display_get_default()) gdk_display_sync(gdk_display_get_default());
  return done;
}

}  // namespace testsupport
