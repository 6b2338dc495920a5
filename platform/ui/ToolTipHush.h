#pragma once
// A click hides the tooltip of what it hit (the control and its parents) until the pointer has
// left that control: shown again while the pointer rests there, the tooltip would sit on top of
// whatever the click opened (a pop-up under the button). Fed by the window layer's pointer
// events, for every control of every window. A pop-up that a control opens keeps that control's
// tooltip hidden for as long as it is shown (CControlUI::SetToolTipPopup), however the pointer
// comes and goes.
#include "platform/ui/UIDefs.h"

class CPaintManagerUI;

// A press at pt (window coordinates at the window's scale) in the manager's window.
void HushToolTipsAt(CPaintManagerUI& manager, POINT pt);
// The pointer is at pt in the manager's window, or outside every window of the program (null
// manager): the tooltips of hushed controls it is no longer over come back.
void PointerMovedTo(const CPaintManagerUI* manager, POINT pt);
