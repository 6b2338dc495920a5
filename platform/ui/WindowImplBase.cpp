/*
 * Runs a window whose content comes from a layout: creation fills the paint manager, and later
 * messages go through a table of overridable operations. An operation that clears bHandled passes
 * its message on, first to HandleCustomMessage and then to the base window. The helpers by name
 * search the same paint manager, so they find controls only once OnCreate has attached the layout.
 */
#include "platform/ui/WindowImplBase.h"

#include <chrono>
#include <utility>

#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListControls.h"

namespace {

// What the On... operations do with a message they leave to the default handling.
LRESULT PassOn(BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// Applies apply to the named control; false when there is none.
template <typename Apply>
bool ApplyToControl(CPaintManagerUI& pm, LPCTSTR name, Apply apply) {
  CControlUI* c = pm.FindControl(name);
  if (!c) return false;
  apply(*c);
  return true;
}

}  // namespace

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI& msg) {
  // An override of Notify that still wants OnClick has to call this one.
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
  // The path is set through a static call and must be in place before the builder loads the skin
  // by name.
  CPaintManagerUI::SetResourcePath(GetSkinFolder());
  CDialogBuilder builder;
  CDuiString skin = GetSkinFile();
  CControlUI* root = nullptr;
  if (!skin.empty() && skin[0] == L'<') {  // layout text made at run time
    if (builder.LoadText(text::ToUtf8(skin))) root = builder.Create(this, &m_pm);
  } else {
    root = builder.Create(skin, nullptr, this, &m_pm);
  }
  // Without a layout nothing is attached, no notifier is registered and Init does not run.
  if (!root) return -1;
  // Init comes last so that it can already find controls by name, and so that notifications it
  // causes reach Notify.
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  Init();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) { return PassOn(bHandled); }

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) { return PassOn(bHandled); }

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  // The width is in the low half and the height in the high half: 800 by 600 arrives as
  // 0x02580320. The message is still passed on afterwards.
  ApplyRoundCorners(LOWORD(lParam), HIWORD(lParam));
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnTimer(UINT, WPARAM, LPARAM, BOOL& bHandled) { return PassOn(bHandled); }

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // bHandled stays TRUE here, so these two keys go no further, whatever the result is.
  if (wParam == VK_RETURN || wParam == VK_ESCAPE) return ResponseDefaultKeyEvent(wParam);
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  return PassOn(bHandled);
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  using Handler = LRESULT (WindowImplBase::*)(UINT, WPARAM, LPARAM, BOOL&);
  // Calls through these member pointers are virtual, so an override in a derived window is the one
  // that runs.
  static const std::pair<UINT, Handler> kHandlers[] = {
      {WM_CREATE, &WindowImplBase::OnCreate},
      {WM_CLOSE, &WindowImplBase::OnClose},
      {WM_DESTROY, &WindowImplBase::OnDestroy},
      {WM_SIZE, &WindowImplBase::OnSize},
      {WM_SYSCOMMAND, &WindowImplBase::OnSysCommand},
      {WM_TIMER, &WindowImplBase::OnTimer},
      {WM_KEYDOWN, &WindowImplBase::OnKeyDown},
      {WM_KILLFOCUS, &WindowImplBase::OnKillFocus},
      {WM_LBUTTONDOWN, &WindowImplBase::OnLButtonDown},
      {WM_LBUTTONUP, &WindowImplBase::OnLButtonUp},
      {WM_MOUSEMOVE, &WindowImplBase::OnMouseMove},
  };
  for (const auto& [message, handler] : kHandlers) {
    if (message != uMsg) continue;
    // Preset to TRUE, so an operation that leaves the flag alone has handled the message and its
    // result is final.
    BOOL bHandled = TRUE;
    const LRESULT result = (this->*handler)(uMsg, wParam, lParam, bHandled);
    if (bHandled) return result;
    break;
  }
  BOOL bHandled = TRUE;
  const LRESULT result = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WindowImplBase::OnFinalMessage(HWND) { m_pm.RemoveNotifier(this); }

bool WindowImplBase::ShowWindow(LPCTSTR name, bool show) {
  return ApplyToControl(m_pm, name, [&](CControlUI& c) { c.SetVisible(show); });
}

bool WindowImplBase::EnableWindow(LPCTSTR name, bool enable) {
  return ApplyToControl(m_pm, name, [&](CControlUI& c) { c.SetEnabled(enable); });
}

bool WindowImplBase::SetDlgItemTextW(LPCTSTR name, const CDuiString& text) {
  return ApplyToControl(m_pm, name, [&](CControlUI& c) { c.SetText(text); });
}

CDuiString WindowImplBase::GetDlgItemText(LPCTSTR name) {
  CControlUI* c = m_pm.FindControl(name);
  return c ? c->GetText() : L"";
}

bool WindowImplBase::SelectComboItem(LPCTSTR name, int index) {
  // The cast gives null both for a missing control and for one of another type, so either case
  // returns false.
  auto* combo = dynamic_cast<CComboUI*>(m_pm.FindControl(name));
  return combo && combo->SelectItem(index);
}

bool WindowImplBase::SetControlBkImage(LPCTSTR name, const CDuiString& image) {
  return ApplyToControl(m_pm, name, [&](CControlUI& c) { c.SetBkImage(image); });
}

RECT WindowImplBase::GetControlRect(LPCTSTR name) {
  CControlUI* c = m_pm.FindControl(name);
  if (!c) return {};
  // Brings the layout up to date first, as the position could otherwise predate the latest
  // changes.
  m_pm.UpdateLayout();
  return c->GetPos();
}

int WindowImplBase::IsDlgButtonChecked(LPCTSTR name) {
  auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(name));
  return option && option->IsSelected() ? 1 : 0;
}

void WindowImplBase::FadeInOut(int ms, DWORD flags) {
  // With no m_window there is nothing to animate, and only a request to hide is carried out.
  if (!m_window) {
    if (flags & AW_HIDE) CWindowWnd::ShowWindow(false);
    return;
  }
  bool hide = flags & AW_HIDE;
  if (!hide) CWindowWnd::ShowWindow(true);
  // Messages handled during the fade can destroy the window, so its existence is checked through
  // this local copy before members are used.
  HWND hwnd = m_hwnd;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  PumpMessagesUntil(
      [&] {
        if (!IsWindow(hwnd)) return true;
        // At ms 200, after 50 milliseconds t is 0.25: opacity 0.25 when fading in, 0.75 when
        // fading out. The lower bound of 1 avoids dividing by zero.
        double t = std::min(1.0, elapsed() / std::max(1, ms));
        SetOpacity(hide ? 1.0 - t : t);
        return t >= 1.0;
      },
      ms + 50);
  if (!IsWindow(hwnd)) return;
  // The pump can also end by its time limit, before t reaches 1, so the final opacity is set
  // explicitly.
  SetOpacity(hide ? 0.0 : 1.0);
  if (hide) {
    CWindowWnd::ShowWindow(false);
    // Made opaque again once hidden, so that a later plain ShowWindow does not bring up an
    // invisible window.
    SetOpacity(1.0);
  }
}
