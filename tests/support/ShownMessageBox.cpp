/*
 * Finds the dialog by its window class and counts it as up once one of its three icon controls is
 * itself visible.
 */
#include "support/ShownMessageBox.h"

namespace testsupport {

CMessageDlg* ShownMessageBox() {
  auto* box = dynamic_cast<CMessageDlg*>(
      CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"QelATConvertDialogClass")));
  if (!box) return nullptr;
  for (const wchar_t* icon : {L"infoLogo", L"errorLogo", L"warnLogo"})
    if (auto* c = box->FindControl(icon); c && c->IsOwnVisible()) return box;
  return nullptr;
}

}  // namespace testsupport
