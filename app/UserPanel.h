#pragma once
// The user panel: a small pop-up under the nickname with the avatar, the name, "btnCopyId" and
// "btnLogoutLink". A click on one of its buttons goes to the control that opened it (so it
// reaches the main window's click handling), then the panel closes; it also closes on Esc and
// when it loses the focus. It deletes itself when its window is gone.
#include <string>

#include "platform/ui/UIlib.h"

// Where the panel of `size` opened at `point` goes: its bottom and right edges are pulled back
// inside the work area (to its top or left edge when the panel is larger than the area); the
// left and top edges are left as they are.
RECT PlaceUserPanel(POINT point, SIZE size, RECT workArea);

// The panel's avatar: the saved head image, else the WeChat avatar for login type 3, else empty
// (the layout's default stays). The result is a background image text.
std::wstring UserPanelFaceImage(const std::wstring& headImage, int loginType);

class CFloatWnd : public CWindowWnd, public INotifyUI {
 public:
  // owner: the clicked control; point: the panel's top-left corner on the screen.
  CFloatWnd(CControlUI* owner, POINT point);

  LPCTSTR GetWindowClassName() const override { return L"MenuWnd"; }
  CPaintManagerUI* GetPaintManager() override { return m_pm; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;
  void Notify(TNotifyUI& msg) override;

  // Builds "userpanel.xml" and places the window; -1 when the layout cannot be built.
  LRESULT OnCreate();
  void InitControls();
  // The text cut to about 90 pixels of font 5 plus "..." when it is wider than 100 pixels.
  std::wstring ElideText(const std::wstring& text);
  // The text's width in font 5 in 96-DPI pixels; 0 when it cannot be measured.
  int GetTextWidth(const std::wstring& text);

 private:
  CPaintManagerUI* m_pm;
  CControlUI* m_owner;
  HWND m_ownerWindow;
  POINT m_point;
};
