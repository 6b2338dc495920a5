/*
 * Puts the toast's state machine on screen and feeds it time. ShowToast moves to the UI thread,
 * gets the one window from GetInstance and queues the text in m_state, which calls back through
 * the view methods to show, fade and hide. Each timer tick first checks the owner and its
 * position, then advances the state. The window and g_toast are handled on the UI thread without a
 * lock, and the object deletes itself with its window.
 */
#include "app/Toast.h"

#include "common/Config.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DPI.h"

namespace {

CToast* g_toast = nullptr;

constexpr DWORD kToastStyle = 0x00CF0000u;  // overlapped window
constexpr int kMeasureWidth = 600;          // texts wrap at this width
constexpr int kAwareDpiExtraWidth = 45;

}  // namespace

// The state only stores the view reference here, so it can be given this object before
// construction ends.
CToast::CToast(HWND owner) : m_ownerWnd(owner), m_state(*this) {}

CToast::~CToast() {
  if (GetHWND()) KillTimer(GetHWND(), kTimerId);
}

CToast* CToast::GetInstance(HWND owner) {
  // Only a toast created with an owner can be orphaned; an ownerless one passes this test and is
  // kept.
  if (g_toast && g_toast->m_ownerWnd && !IsWindow(g_toast->m_ownerWnd)) {
    g_toast->DestroyWindow();  // its owner has gone; the final message clears g_toast
    g_toast = nullptr;
  }
  if (g_toast) return g_toast;
  auto* toast = new CToast(owner);
  // The pointer is set before Create, so a failed creation has to take it back.
  g_toast = toast;
  if (!toast->Create(owner, L"Toast", kToastStyle,
                     WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE)) {
    if (g_toast == toast) g_toast = nullptr;
    delete toast;
    return nullptr;
  }
  return toast;
}

CToast* CToast::Peek() { return g_toast; }

void CToast::SetEnabled(bool enabled) {
  // The flag lives in the toast's own state, so even turning it off needs an instance.
  if (CToast* toast = GetInstance(g_toast ? g_toast->m_ownerWnd : nullptr))
    toast->m_state.SetEnabled(enabled);
}

bool CToast::Enqueue(const std::wstring& text, bool front, int durationMs) {
  return m_state.Enqueue(text, front, durationMs);
}

void CToast::HideNow() { m_state.HideNow(); }

void CToast::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The pointer is cleared only if it still means this toast, so a successor is not lost. Deleting
  // comes last because no member may be touched afterwards.
  if (g_toast == this) g_toast = nullptr;
  delete this;
}

// The result may be null, which is why ShowText and ClearAndHide test it.
void CToast::Init() { m_content = FindControl<CTextUI>(L"toastContent"); }

CDuiString CToast::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

LRESULT CToast::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam != kTimerId) {
    bHandled = FALSE;
    return 0;
  }
  OnToastTimer();
  return 0;
}

bool CToast::IsOwnerShown() const {
  CWindowWnd* owner = CWindowWnd::FromHandle(m_ownerWnd);
  return owner && owner->IsVisible() && !owner->IsIconic();
}

RECT CToast::GetOwnerRect() const {
  if (IsOwnerShown()) return CWindowWnd::FromHandle(m_ownerWnd)->GetWindowRect();
  return CWindowWnd::GetDesktopRect();
}

void CToast::OnToastTimer() {
  if (m_ownerWnd && !IsWindow(m_ownerWnd)) {
    // The owner has gone: so does the toast (the close arrives after this tick).
    KillTimer(GetHWND(), kTimerId);
    PostMessage(WM_CLOSE);
    return;
  }
  const RECT owner = GetOwnerRect();
  // ShowText stores the rectangle it centred on, so the window moves only after the owner's left
  // edge has changed. With an owner at 100, 800 wide, and a toast 200 wide, the new left is 100 +
  // 600 / 2 = 400.
  if (owner.left != m_ownerRect.left) {
    m_ownerRect = owner;
    const RECT self = GetWindowRect();
    MoveWindow(owner.left + (owner.Width() - self.Width()) / 2,
               owner.top + (owner.Height() - self.Height()) / 2);
  }
  m_state.Tick();
}

void CToast::ShowText(const std::wstring& text) {
  if (!m_content) return;
  m_content->SetText(text);
  // The measured size is in scaled pixels. The control gets it scaled back, while the window uses
  // it as is and scales only the padding.
  const SIZE measured =
      m_pm.MeasureText(m_content->GetFont(), text, m_pm.ScaleValue(kMeasureWidth));
  const RECT padding = m_content->GetPadding();
  CDPI* dpi = m_pm.GetDPIObj();
  auto back = [&](int v) { return dpi ? dpi->ScaleBack(v) : v; };
  int controlWidth = back(measured.cx);
  if (g_config.AwareDPI && m_pm.GetDPI() == 96) controlWidth += kAwareDpiExtraWidth;
  // Equal minimum and maximum pin the control to the measured size.
  m_content->SetMinWidth(controlWidth);
  m_content->SetMaxWidth(controlWidth);
  m_content->SetMinHeight(back(measured.cy));
  m_content->SetMaxHeight(back(measured.cy));

  m_ownerRect = GetOwnerRect();
  const int width = measured.cx + m_pm.ScaleValue(padding.left + padding.right);
  const int height = measured.cy + m_pm.ScaleValue(padding.top + padding.bottom);
  const int left = (m_ownerRect.left + m_ownerRect.right) / 2 - width / 2;
  const int top = (m_ownerRect.top + m_ownerRect.bottom) / 2 - height / 2;
  // Lay the controls out at the new size first, so the window can also shrink to it.
  m_pm.SetClientSize(width, height);
  m_pm.UpdateLayout();
  ResizeClient(width, height);
  MoveWindow(left, top);
  ShowWindow(true, false);
}

void CToast::FollowOwnerVisibility() {
  // No owner counts as visible, but an owner that FromHandle does not know counts as hidden.
  const bool ownerVisible = !m_ownerWnd || (CWindowWnd::FromHandle(m_ownerWnd) &&
                                            CWindowWnd::FromHandle(m_ownerWnd)->IsVisible());
  if (ownerVisible != IsVisible()) ShowWindow(ownerVisible, false);
}

void CToast::ApplyOpacity(int opacity) { m_pm.SetOpacity(opacity); }

void CToast::StartTimer() { SetTimer(GetHWND(), kTimerId, kTimerPeriodMs); }

void CToast::StopTimer() { KillTimer(GetHWND(), kTimerId); }

void CToast::ClearAndHide() {
  if (m_content) m_content->SetText(L"");
  ShowWindow(false, false);
}

bool ShowToast(HWND owner, const std::wstring& text, bool front, int durationMs) {
  if (!IsUiThread()) {
    bool accepted = false;
    // The lambda writes to a local of this frame, so RunOnUiThread must not return before it has
    // run.
    RunOnUiThread([&] { accepted = ShowToast(owner, text, front, durationMs); });
    return accepted;
  }
  CToast* toast = CToast::GetInstance(owner);
  // A window that could not be created also gives false.
  return toast && toast->Enqueue(text, front, durationMs);
}
