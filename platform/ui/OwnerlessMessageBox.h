#pragma once
// An error box with no owner window, for code outside the program's window layer (the
// channel-login library) called on the thread that runs the UI loop. Without a display, or on
// another thread, the text goes to standard error instead.
#include <string>

void ShowOwnerlessErrorBox(const std::string& textUtf8, const std::string& captionUtf8);
