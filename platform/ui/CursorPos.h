#pragma once
// Where the pointer is on the screen.
#include "platform/ui/UIDefs.h"

// The pointer's position in screen coordinates (UI thread). False, with {0, 0}, without a
// screen or a pointer.
BOOL GetCursorPos(POINT* point);
