#pragma once
// Window messages over the GLib main loop.
//
// A message target (HWND) is any object that receives messages on the UI thread: windows
// of the UI layer create one each, tests can create bare ones. Workers never touch GTK;
// they post or send messages to a target. The thread that calls InitMessageLayer is the
// UI thread.
#include <cstdint>
#include <functional>

using UINT = unsigned int;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int;
struct HWND__;
using HWND = HWND__*;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Handles a message on the UI thread. Set handled=false to let the caller's default run.
using MessageHandler =
    std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)>;

// Marks the calling thread as the UI thread; idempotent.
void InitMessageLayer();
bool IsUiThread();

// UI thread only.
HWND CreateMessageTarget(MessageHandler handler);
void DestroyMessageTarget(HWND hwnd);
// Any thread: whether the target still exists.
bool IsWindow(HWND hwnd);

// Any thread. Queued in order; delivered by the UI thread's main loop. Returns false (and
// frees the payload through its registered deleter) when the target is gone.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// From the UI thread: calls the handler directly. From a worker: blocks until the UI thread
// has handled it; returns 0 at once when the target is gone or is destroyed meanwhile.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A message whose payload must be freed when it cannot be delivered (target gone, loop ended).
void RegisterPayloadDeleter(UINT msg, void (*deleter)(WPARAM wParam, LPARAM lParam));

// Timers deliver WM_TIMER with wParam = id to the target; setting an existing id restarts it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Runs fn on the UI thread and waits for it (runs inline when called on the UI thread).
void RunOnUiThread(const std::function<void()>& fn);

// UI thread: runs the main loop until done() is true or timeoutMs passes (negative: no limit).
// Returns done()'s last value. Used for waits that must keep messages flowing.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// The main loop: runs until PostQuitMessage; returns its exit code. Sent and posted messages
// are delivered in order (sent ones first), one per loop iteration, also inside nested loops.
// When the loop ends, messages still queued are dropped (payloads freed, senders released).
int RunMessageLoop();
void PostQuitMessage(int exitCode);
// Whether a quit is pending (nested loops such as modal windows end early on it).
bool IsQuitRequested();
