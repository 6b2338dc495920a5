#pragma once
// Waits on the UI thread that end on what the main loop has done rather than on time passing, so
// that a loaded machine only makes them slower. Each is bounded and says whether it got there.
#include <gtk/gtk.h>

#include <functional>

namespace testsupport {

// The bound of a wait for a state a healthy run reaches within a second or so: far beyond that,
// so that a loaded machine never meets it, and well inside the test's own time-out.
inline constexpr int kStateWaitMs = 30000;

// Runs the loop until everything queued for it so far has run: posted and sent messages, idles
// (a window's layout, a deferred accessibility click) and events on the toolkit's queue, with
// whatever those queue in their turn. An idle of the lowest priority gets its turn only when
// nothing else is ready to run, and that is what is waited for. Timers not yet due are not
// waited for (PumpPastTimer).
bool PumpQueued(int timeoutMs = kStateWaitMs);

// Runs the loop until a timer of `ms` set now has fired. A timer of a shorter period that still
// runs has then fired too, however late the loop got its turn: timers due together fire in the
// same turn. For a check that a stopped timer stays stopped, or that something does not come
// within a time the program keeps on its own timer. Ends early once `early` holds (looked at on
// each turn of the loop), when given.
bool PumpPastTimer(int ms, const std::function<bool()>& early = {}, int timeoutMs = kStateWaitMs);

// Runs the loop until the window (every shown window when null) has been laid out and drawn
// after everything queued so far, and the display has had all of it. The queued work and a frame
// of each window, twice over: a frame's new size makes the window's layout place its widgets
// anew. A window that is not shown is not waited for.
bool PumpUntilDrawn(GtkWidget* window = nullptr, int timeoutMs = kStateWaitMs);

}  // namespace testsupport
