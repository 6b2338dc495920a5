#pragma once
// The main window's small modal dialogs: about, settings, and the copy notice. Each deletes
// itself when its window is gone; ShowSmallDialog creates one over the parent and runs it.
#include <string>

#include "platform/ui/WindowImplBase.h"

// The common frame of the three: class name, style, immediate close, self-deletion.
class CSmallDialog : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"QelATConvertDialogClass"; }
  UINT GetClassStyle() const override { return 0x80B; }
  void OnFinalMessage(HWND hwnd) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  CDuiString GetSkinFolder() override;
  // "click" goes to OnClick; "windowinit" to OnWindowInit; the rest is ignored.
  void Notify(TNotifyUI& msg) override;

 protected:
  CSmallDialog() { EnableShadow(true); }
  virtual void OnWindowInit() {}
};

class CAboutDlg : public CSmallDialog {
 public:
  CDuiString GetSkinFile() override { return L"dlg_about.xml"; }
  void OnClick(TNotifyUI& msg) override;

 protected:
  void OnWindowInit() override;
};

// What closing the settings dialog does with the folder typed in "SavePath".
enum class SavePathCheck { Missing, Unchanged, Changed };
// Missing also for a path that exists but is no folder.
SavePathCheck CheckSavePath(const std::wstring& typed, const std::wstring& current);

class CSettingDlg : public CSmallDialog {
 public:
  CDuiString GetSkinFile() override { return L"dlg_setting.xml"; }
  void OnClick(TNotifyUI& msg) override;

 protected:
  void OnWindowInit() override;
};

class CMessageCopyDlg : public CSmallDialog {
 public:
  CDuiString GetSkinFile() override { return L"dlg_message_copy.xml"; }
  void OnClick(TNotifyUI& msg) override;
  void Notify(TNotifyUI& msg) override;
  void SaveRemindChoice();
};

// Creates the dialog on the heap over the parent, centres and runs it; it deletes itself.
// The code the dialog was closed with (0 when its window could not be made).
template <class Dialog>
UINT ShowSmallDialog(HWND parent) {
  auto* dialog = new Dialog;
  if (!dialog->Create(parent, L"", UI_WNDSTYLE_DIALOG, 0)) {
    delete dialog;
    return 0;
  }
  dialog->CenterWindow();
  return dialog->ShowModal();
}
