#pragma once
// The program's message box once it is up: "windowinit" has made one of its icons visible.
#include "app/MessageDlg.h"

namespace testsupport {

// The box on screen when it is up; nullptr when there is none or it is still opening.
CMessageDlg* ShownMessageBox();

}  // namespace testsupport
