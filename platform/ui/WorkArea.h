#pragma once
// The work area (the monitor less panels and docks) of the monitor that holds most of a
// rectangle, or of the primary monitor when it lies on none; 1280 by 800 without a screen.
#include "platform/ui/UIDefs.h"

RECT GetMonitorWorkArea(RECT window);
