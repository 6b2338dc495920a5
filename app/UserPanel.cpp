/*
 * Opens a small panel at a point, keeps it on the monitor's work area and passes its clicks to the
 * window that opened it. OnCreate builds the layout and registers for notifications; Notify then
 * fills the controls, forwards clicks and closes the panel. Losing the focus or pressing Escape
 * closes it too. The panel owns its paint manager and deletes both when its window is gone.
 */
#include "app/UserPanel.h"

#include "app/UserDisplay.h"
#include "common/LangData.h"
#include "online/SavedAccount.h"
#include "platform/ui/TextMarkup.h"

RECT PlaceUserPanel(POINT point, SIZE size, RECT work) {
  RECT target{point.x, point.y, point.x + size.cx, point.y + size.cy};
  if (target.bottom > work.bottom) {
    // With y 900, height 300 and a work area from 0 to 1040, the bottom of 1200 is too low and the
    // top moves up to 740. A panel taller than the area starts at 0.
    target.top = size.cy > work.bottom - work.top ? 0 : work.bottom - size.cy;
    target.bottom = target.top + size.cy;
  }
  if (target.right > work.right) {
    target.left = size.cx > work.right - work.left ? 0 : work.right - size.cx;
    target.right = target.left + size.cx;
  }
  return target;
}

std::wstring UserPanelFaceImage(const std::wstring& headImage, int loginType) {
  // A quote would end the attribute early: such a path is not used.
  if (!headImage.empty() && headImage.find(L'\'') == std::wstring::npos)
    return L"file='" + headImage + L"' restype='fullpath'";
  if (loginType == 3) return L"../default/icon/weixin_user.png";
  // Empty tells InitControls to leave the layout's own picture.
  return {};
}

// The owner's window handle is saved now, so Notify can test it later without touching the owner
// control.
CFloatWnd::CFloatWnd(CControlUI* owner, POINT point)
    : m_pm(new CPaintManagerUI),
      m_owner(owner),
      m_ownerWindow(owner && owner->GetManager() ? owner->GetManager()->GetPaintWindow() : nullptr),
      m_point(point) {}

LRESULT CFloatWnd::OnCreate() {
  m_pm->Init(m_hwnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"userpanel.xml", nullptr, nullptr, m_pm);
  // Returning -1 from WM_CREATE makes the window creation fail.
  if (!root) return -1;
  m_pm->AttachDialog(root);
  m_pm->AddNotifier(this);
  m_pm->SetRoundCorner(3, 3);
  const SIZE size = m_pm->GetClientSize();
  const RECT target = PlaceUserPanel(m_point, size, GetMonitorWorkArea());
  MoveWindow(target.left, target.top);
  // The nickname's tooltip stays down while the panel is open under it.
  if (m_owner) m_owner->SetToolTipPopup(m_hwnd);
  return 0;
}

LRESULT CFloatWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SIZE:
      ApplyRoundCorners(LOWORD(lParam), HIWORD(lParam));
      return DefWindowProc(msg, wParam, lParam);
    case WM_KILLFOCUS:
      // Posted, so the window is not destroyed while the focus change is still being handled.
      PostMessage(WM_CLOSE);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) Close();
      return 1;
    case WM_MOUSEWHEEL:
      return 0;
    default:
      return DefWindowProc(msg, wParam, lParam);
  }
}

void CFloatWnd::OnFinalMessage(HWND) {
  // The window must be on the heap, since it deletes itself here.
  delete m_pm;
  m_pm = nullptr;
  delete this;
}

void CFloatWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    InitControls();
  } else if (msg.sType == DUI_MSGTYPE_CLICK || msg.sType == DUI_MSGTYPE_ITEMCLICK) {
    // The owner's window may have gone while the panel was open.
    if (m_owner && ::IsWindow(m_ownerWindow) && m_owner->GetManager())
      m_owner->GetManager()->SendNotify(msg, true);
    Close();
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
    Close();
  }
}

void CFloatWnd::InitControls() {
  const SavedAccount account = GetSavedAccount();
  const std::wstring face = UserPanelFaceImage(account.headImage, account.loginType);
  if (!face.empty())
    if (CControlUI* c = m_pm->FindControl(L"userFace")) c->SetBkImage(face);
  // The name is shortened before it is escaped, so the cut cannot fall inside an escape sequence.
  if (CControlUI* c = m_pm->FindControl(L"userName"))
    c->SetText(FormatLangText(L"UserName", EscapeTextMarkup(ElideText(account.nickName))));
  if (CControlUI* c = m_pm->FindControl(L"bottomBar")) c->SetVisible(true);
  if (CControlUI* c = m_pm->FindControl(L"btnLogout")) c->SetVisible(false);
}

int CFloatWnd::GetTextWidth(const std::wstring& text) { return TextWidthAt96Dpi(*m_pm, text); }

std::wstring CFloatWnd::ElideText(const std::wstring& text) {
  // Names up to 100 pixels wide stay whole; longer ones are cut to about 90 plus the dots.
  return ElideToWidth(text, GetTextWidth(text), 90.0f);
}
