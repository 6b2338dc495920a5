/*
 * Pure decisions on flags and strings: no window is touched and no state is kept, so the caller
 * reads the layout's texts first and applies the returned plan itself.
 */
#include "app/MessageDlgPlan.h"

const wchar_t* MessageDlgIconName(unsigned flags) {
  if (flags & MSGDLG_ICON_INFO) return L"infoLogo";
  if (flags & MSGDLG_ICON_ERROR) return L"errorLogo";
  if (flags & MSGDLG_ICON_WARNING) return L"warnLogo";
  return L"infoLogo";
}

int MessageDlgResultForButton(const std::wstring& controlName) {
  if (controlName == L"btnClose") return MSGDLG_RESULT_CLOSE;
  if (controlName == L"btnYes") return MSGDLG_RESULT_YES;
  if (controlName == L"btnLeft") return MSGDLG_RESULT_LEFT;
  return 0;
}

MessageDlgButtons PlanMessageDlgButtons(unsigned flags, const std::wstring& yesText,
                                        const std::wstring& closeText, const std::wstring& leftText,
                                        const std::wstring& layoutYesText,
                                        const std::wstring& layoutCloseText) {
  MessageDlgButtons plan;
  plan.yesText = layoutYesText;
  plan.closeText = layoutCloseText;
  // With flags 0x40, layout texts "OK" and "Cancel" and no caller texts, the Yes button is hidden
  // and the close button reads "OK". A caller's closeText still wins, because it is applied after
  // this.
  if (!(flags & MSGDLG_YES)) {
    plan.yesVisible = false;
    plan.closeText = layoutYesText;
  }
  if (!yesText.empty()) plan.yesText = yesText;
  if (!closeText.empty()) plan.closeText = closeText;
  plan.leftVisible = !leftText.empty();
  plan.leftText = leftText;
  return plan;
}
