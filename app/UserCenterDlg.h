#pragma once
// The user-centre window: the signed-in account's name and nickname, and a button that copies
// the account name to the clipboard. Runs modally over its owner and deletes itself when its
// window is gone.
#include "app/SmallDialogs.h"

class CUserCenterDlg : public CSmallDialog {
 public:
  CUserCenterDlg() = default;
  CDuiString GetSkinFile() override { return L"dlg_usercenter.xml"; }
  void OnClick(TNotifyUI& msg) override;

  // "account" and "nickname" from the saved account.
  void InitControls();
  // Puts the account name (empty with nobody signed in) on the clipboard and says so; true when
  // the clipboard took it.
  bool CopyAccount();

 protected:
  void OnWindowInit() override { InitControls(); }
};
