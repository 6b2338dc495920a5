#pragma once
// Where the engine's worker threads send their notifications: normally posted to the notify
// window, in tests any function. A sink is copied into each worker, so it must not refer to
// objects that may die before the worker ends.
#include <functional>

#include "platform/messages.h"

using MessageSink = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

// A sink that posts to hwnd (an empty sink for a null hwnd).
MessageSink PostToWindow(HWND hwnd);
