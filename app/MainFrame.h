#pragma once
// The program's main window: the frame of "skin.xml" (title bar, the pages of "tabMain",
// footer). It deletes itself when its window is destroyed and then ends the message loop.
#include "platform/ui/UIlib.h"

class CMainFrame : public WindowImplBase {
 public:
  CMainFrame();
  ~CMainFrame() override;

  LPCTSTR GetWindowClassName() const override { return L"QelATConvertWindowClass"; }
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"skin.xml"; }
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Init() override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return 0; }  // Enter and Esc do nothing
  void OnFinalMessage(HWND hwnd) override;

  void OnWindowInit();
  // The user's way out (close button, window manager's close): the one road that may stop
  // work in progress before the window goes.
  void OnExit();
};
