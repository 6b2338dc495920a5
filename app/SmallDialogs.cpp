/*
 * Runs the about, settings and copy-notice dialogs. CSmallDialog passes window-init and click
 * messages to virtual handlers, and the object frees itself with the window's final message.
 * Controls are filled from the shared configuration and update objects. In the settings dialog a
 * switch is stored as soon as it is clicked, while the folder is checked and stored only on
 * "btnClose".
 */
#include "app/SmallDialogs.h"

#include <sys/stat.h>

#include "app/MessageDlg.h"
#include "app/OemConfig.h"
#include "common/Config.h"
#include "common/OpenUrl.h"
#include "online/Update.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FileChooser.h"

// The base class goes first because nothing may touch the object after the delete. The dialog must
// therefore be created with new.
void CSmallDialog::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

// The folder check of the settings dialog is not made here; it belongs to the "btnClose" click.
LRESULT CSmallDialog::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  DestroyWindow();
  bHandled = TRUE;
  return 0;
}

CDuiString CSmallDialog::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

void CSmallDialog::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT)
    OnWindowInit();
  else if (msg.sType == DUI_MSGTYPE_CLICK)
    OnClick(msg);
}

// ---- About ---------------------------------------------------------------------------------

void CAboutDlg::OnWindowInit() {
  SetDlgItemTextW(L"LabelVersion", GetInstalledVersion());
  SetDlgItemTextW(L"LabelUID", g_update.uid);
  if (g_oemConfig.HideCompanyInfo != 0) {
    for (const wchar_t* name : {L"labelSite", L"buttonSite", L"CompanyName"})
      ShowWindow(name, false);
  }
}

void CAboutDlg::OnClick(TNotifyUI& msg) {
  // A message without a sender gets an empty name, which matches no button, so pSender is used
  // below only when it is set.
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == L"btnClose")
    Close(1);
  else if (name == L"buttonSite")
    OpenUrl(msg.pSender->GetText(), GetHWND());
}

// ---- Settings ------------------------------------------------------------------------------

SavePathCheck CheckSavePath(const std::wstring& typed, const std::wstring& current) {
  // Existence is tested before equality, so a stored folder that has since vanished gives Missing
  // and not Unchanged. stat follows links, so a link to a folder is accepted.
  struct stat st {};
  if (typed.empty() || stat(text::ToPathBytes(typed).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return SavePathCheck::Missing;
  return typed == current ? SavePathCheck::Unchanged : SavePathCheck::Changed;
}

void CSettingDlg::OnWindowInit() {
  // A layout without the option gives null and the setting is passed over.
  if (auto* option = FindControl<COptionUI>(L"optAutoUpdate"))
    option->Selected(g_config.CanUpdate != 0);
  if (auto* option = FindControl<COptionUI>(L"optSplitAudio"))
    option->Selected(g_config.SplitAudio != 0);
  // "optAutoUpper" keeps the layout's state: ticked each time the dialog opens.
  SetDlgItemTextW(L"SavePath", g_config.SavePath.Get());
}

void CSettingDlg::OnClick(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  struct Switch {
    const wchar_t* option;
    const wchar_t* key;
    std::atomic<int>* value;
  };
  // Each row ties an option to its configuration key and its live value. A further switch needs a
  // row here and, if it is to show the stored state, a line in OnWindowInit.
  const Switch switches[] = {{L"optAutoUpdate", L"CanUpdate", &g_config.CanUpdate},
                             {L"optSplitAudio", L"SplitAudio", &g_config.SplitAudio},
                             {L"optAutoUpper", L"AutoUpper", &g_config.AutoUpper}};
  for (const Switch& s : switches) {
    if (name != s.option) continue;
    // The click comes before the option changes: the new state is the opposite of today's.
    const int state = IsDlgButtonChecked(s.option) ? 0 : 1;
    *s.value = state;
    g_config.WriteInt(L"General", s.key, state);
    return;
  }
  if (name == L"ChangeDir") {
    std::wstring folder;
    // The chosen folder only fills the text field; leaving the chooser without a result keeps the
    // old text.
    if (RunFolderChooser(GetHWND(), folder)) SetDlgItemTextW(L"SavePath", folder);
  } else if (name == L"btnClose") {
    const std::wstring typed = GetDlgItemText(L"SavePath");
    switch (CheckSavePath(typed, g_config.SavePath.Get())) {
      case SavePathCheck::Missing:
        ShowLangMessage(L"SavePathNotExist", GetHWND(), 0x40);
        // Returns before Close, so the dialog stays open for the path to be corrected.
        return;
      case SavePathCheck::Changed:
        g_config.SavePath = typed;
        g_config.WriteString(L"General", L"SavePath", typed);
        break;
      case SavePathCheck::Unchanged:
        break;
    }
    Close(1);
  }
}

// ---- Copy notice ---------------------------------------------------------------------------

void CMessageCopyDlg::Notify(TNotifyUI& msg) {
  // Replaces the base routing: window-init is not passed on, so an OnWindowInit added to this
  // class would not run.
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CMessageCopyDlg::OnClick(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name != L"btnClose" && name != L"btnYes") return;
  SaveRemindChoice();
  Close(1);
}

void CMessageCopyDlg::SaveRemindChoice() {
  // Only a ticked box writes anything; an unticked one leaves the stored value as it is.
  if (IsDlgButtonChecked(L"NotRemind") != 1) return;
  g_config.RemindWhenCopy = 0;
  g_config.WriteInt(L"General", L"RemindWhenCopy", 0);
}
