/*
 * Fills the window from the saved account's globals and handles its two buttons, closing and
 * copying.
 */
#include "app/UserCenterDlg.h"

#include "app/MessageDlg.h"
#include "online/SavedAccount.h"
#include "platform/ui/Clipboard.h"

void CUserCenterDlg::InitControls() {
  SetDlgItemTextW(L"account", g_accountName.Get());
  SetDlgItemTextW(L"nickname", g_nickName.Get());
}

void CUserCenterDlg::OnClick(TNotifyUI& msg) {
  // A missing sender gives an empty name, which matches neither button.
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == L"btnClose")
    Close(1);
  else if (name == L"copyAccount")
    CopyAccount();
}

bool CUserCenterDlg::CopyAccount() {
  // The confirmation appears only after the clipboard took the text.
  if (!SetClipboardText(g_accountName.Get())) return false;
  ShowLangMessage(L"CopyClipboard", GetHWND(), 0x40);
  return true;
}
