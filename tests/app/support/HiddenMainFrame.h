#pragma once
// The main window of a window test: made hidden, and ended as the program ends it.
#include "app/MainFrame.h"

// Makes the frame's window, hidden; its handle, or nullptr when it could not be made.
HWND CreateHiddenFrame(CMainFrame* frame);

// Ends a window CreateHiddenFrame made (the window deletes its frame) and takes the quit it
// posts as it goes. A window that never came up posts none and is not waited for.
void DestroyHiddenFrame(CMainFrame* frame, HWND hwnd);
