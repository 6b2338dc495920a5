/*
 * Looks for a box every 10 ms; the first tick that finds one saves its text, posts WM_CLOSE and
 * sets done_, which idles later ticks.
 */
#include "support/CloseNextBox.h"

#include "support/ShownMessageBox.h"

namespace testsupport {

CloseNextBox::CloseNextBox() {
  target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg != WM_TIMER || done_) return 0;
    CMessageDlg* box = ShownMessageBox();
    if (!box) return 0;
    done_ = true;
    if (auto* c = box->FindControl(L"context")) text_ = c->GetText();
    box->PostMessage(WM_CLOSE);
    return 0;
  });
  SetTimer(target_, 1, 10);
}

CloseNextBox::~CloseNextBox() { DestroyMessageTarget(target_); }

}  // namespace testsupport
