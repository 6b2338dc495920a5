#include "platform/ui/WindowImplBase.h"

#include <chrono>

#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListControls.h"

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_RETURN) return 0;
  if (wParam == VK_ESCAPE) {
    // Escape closes the window, as its close button would; windows that keep it override this.
    Close(IDCANCEL);
    return 1;
  }
  return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_pm.Init(m_hwnd);
  CPaintManagerUI::SetResourcePath(GetSkinFolder());
  CDialogBuilder builder;
  CDuiString skin = GetSkinFile();
  CControlUI* root = nullptr;
  if (!skin.empty() && skin[0] == L'<') {  // layout text made at run time
    if (builder.LoadText(text::ToUtf8(skin))) root = builder.Create(this, &m_pm);
  } else {
    root = builder.Create(skin, nullptr, this, &m_pm);
  }
  if (!root) return -1;
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  Init();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnTimer(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam == VK_RETURN || wParam == VK_ESCAPE) return ResponseDefaultKeyEvent(wParam);
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  BOOL bHandled = TRUE;
  LRESULT result = 0;
  switch (uMsg) {
    case WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_CLOSE:
      result = OnClose(uMsg, wParam, lParam, bHandled);
      break;
    case WM_DESTROY:
      result = OnDestroy(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SIZE:
      result = OnSize(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, bHandled);
      break;
    case WM_TIMER:
      result = OnTimer(uMsg, wParam, lParam, bHandled);
      break;
    case WM_KEYDOWN:
      result = OnKeyDown(uMsg, wParam, lParam, bHandled);
      break;
    case WM_KILLFOCUS:
      result = OnKillFocus(uMsg, wParam, lParam, bHandled);
      break;
    case WM_LBUTTONDOWN:
      result = OnLButtonDown(uMsg, wParam, lParam, bHandled);
      break;
    case WM_LBUTTONUP:
      result = OnLButtonUp(uMsg, wParam, lParam, bHandled);
      break;
    case WM_MOUSEMOVE:
      result = OnMouseMove(uMsg, wParam, lParam, bHandled);
      break;
    default:
      bHandled = FALSE;
      break;
  }
  if (bHandled) return result;
  bHandled = TRUE;
  result = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WindowImplBase::OnFinalMessage(HWND) { m_pm.RemoveNotifier(this); }

bool WindowImplBase::ShowWindow(LPCTSTR name, bool show) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return false;
  c->SetVisible(show);
  return true;
}

bool WindowImplBase::EnableWindow(LPCTSTR name, bool enable) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return false;
  c->SetEnabled(enable);
  return true;
}

bool WindowImplBase::SetDlgItemTextW(LPCTSTR name, const CDuiString& text) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return false;
  c->SetText(text);
  return true;
}

CDuiString WindowImplBase::GetDlgItemText(LPCTSTR name) {
  CControlUI* c = m_pm.FindControl(name);
  return c ? c->GetText() : L"";
}

bool WindowImplBase::SelectComboItem(LPCTSTR name, int index) {
  auto* combo = dynamic_cast<CComboUI*>(m_pm.FindControl(name));
  return combo && combo->SelectItem(index);
}

bool WindowImplBase::SetControlBkImage(LPCTSTR name, const CDuiString& image) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return false;
  c->SetBkImage(image);
  return true;
}

RECT WindowImplBase::GetControlRect(LPCTSTR name) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return {};
  m_pm.UpdateLayout();
  return c->GetPos();
}

int WindowImplBase::IsDlgButtonChecked(LPCTSTR name) {
  auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(name));
  return option && option->IsSelected() ? 1 : 0;
}

void WindowImplBase::FadeInOut(int ms, DWORD flags) {
  if (!m_window) {
    if (flags & AW_HIDE) CWindowWnd::ShowWindow(false);
    return;
  }
  bool hide = flags & AW_HIDE;
  if (!hide) CWindowWnd::ShowWindow(true);
  HWND hwnd = m_hwnd;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  PumpMessagesUntil(
      [&] {
        if (!IsWindow(hwnd)) return true;
        double t = std::min(1.0, elapsed() / std::max(1, ms));
        SetOpacity(hide ? 1.0 - t : t);
        return t >= 1.0;
      },
      ms + 50);
  if (!IsWindow(hwnd)) return;
  SetOpacity(hide ? 0.0 : 1.0);
  if (hide) {
    CWindowWnd::ShowWindow(false);
    SetOpacity(1.0);
  }
}
