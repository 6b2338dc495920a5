#pragma once
// A window built from a layout: WM_CREATE builds GetSkinFile() from the skin into the
// window's paint manager and calls Init(); notifications reach Notify (clicks go on to
// OnClick); messages are routed to the On... operations, then HandleCustomMessage, then the
// default handling. Derived windows look their controls up by name once in Init or at
// "windowinit".
#include "platform/ui/Control.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WindowWnd.h"

class WindowImplBase : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  CPaintManagerUI* GetPaintManager() override { return &m_pm; }
  UINT GetClassStyle() const override { return 0x0008; }  // double clicks
  virtual CDuiString GetSkinFolder() = 0;
  // A skin name ("skin.xml"), or layout text beginning with '<'.
  virtual CDuiString GetSkinFile() = 0;
  virtual void Init() {}
  CControlUI* CreateControl(LPCTSTR className) override { return nullptr; }

  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg) {}
  // Enter and Escape: nonzero when the key was used. Enter is not, Escape is (and nothing more).
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;

  // Helpers acting on a control by name; a missing control makes them do nothing (false).
  using CWindowWnd::ShowWindow;
  bool ShowWindow(LPCTSTR name, bool show);
  bool EnableWindow(LPCTSTR name, bool enable);
  bool SetDlgItemTextW(LPCTSTR name, const CDuiString& text);
  CDuiString GetDlgItemText(LPCTSTR name);
  bool SelectComboItem(LPCTSTR name, int index);
  bool SetControlBkImage(LPCTSTR name, const CDuiString& image);
  // In window coordinates; empty when the control is missing.
  RECT GetControlRect(LPCTSTR name);
  // 1 when the option is ticked, else 0.
  int IsDlgButtonChecked(LPCTSTR name);
  // Fades the window in (AW_ACTIVATE) or out (AW_HIDE, then hidden) over ms milliseconds.
  void FadeInOut(int ms, DWORD flags);
  void EnableShadow(bool enable) { m_shadow = enable; }

  template <class T = CControlUI>
  T* FindControl(LPCTSTR name) {
    return dynamic_cast<T*>(m_pm.FindControl(name));
  }

 protected:
  CPaintManagerUI m_pm;
  bool m_shadow = false;
};
