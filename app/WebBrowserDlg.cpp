/*
 * Shows a page in a modal window and keeps the last text the page sent. Open creates the window
 * and sets its caption, Init finds the controls and starts the page, and Run adds the modal loop.
 * Button clicks and Return in the address field drive the web view through Notify, while the web
 * view reports back through OnPageLoaded and OnPageMessage. The control pointers may be null when
 * the layout lacks a control, so they are tested before use.
 */
#include "app/WebBrowserDlg.h"

#include "app/MessageDlg.h"
#include "app/WebViewSetup.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DPI.h"

namespace {
constexpr DWORD kWebBrowserStyle = 0x10CF0000u;  // visible, overlapped window
constexpr DWORD kWebBrowserExStyle = 0x100u;     // window edge
}  // namespace

CWebBrowserDlg::CWebBrowserDlg(const std::wstring& startUrl) : m_startUrl(startUrl) {
  EnableShadow(true);
}

CWebBrowserDlg::~CWebBrowserDlg() {
  // The web view was given this object as its callback, so the pointer is withdrawn before the
  // object goes.
  if (m_webView) m_webView->SetWkeCallback(nullptr);
}

CDuiString CWebBrowserDlg::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

void CWebBrowserDlg::Init() {
  CenterWindow();
  m_step = FindControl<CTabLayoutUI>(L"step");
  m_urlEdit = FindControl<CEditUI>(L"urlEdit");
  m_webView = FindControl<CWkeWebkitUI>(L"ie");
  if (!RequireWebEngine(*this) || !m_webView) return;
  // Set up before the first Navigate, so that the callback, cookies and authorities already apply
  // to the start page.
  SetUpWebView(*m_webView, this, WebBrowserZoomForDpi(CDPI::GetMainMonitorDPI()));
  if (!m_startUrl.empty()) m_webView->Navigate(m_startUrl);
}

void CWebBrowserDlg::Notify(TNotifyUI& msg) {
  // The init notice ends here and does not reach the base class.
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) return;
  // A notice without a sender gets an empty name, which matches none of the buttons below.
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (name == L"btnClose") {
      Close(1);
      // Returns at once so that the base class does not handle a click on a window that is
      // closing.
      return;
    }
    if (m_webView) {
      if (name == L"btnBack") m_webView->Back();
      if (name == L"btnforward") m_webView->Forward();
      if (name == L"btnGo" && m_urlEdit) m_webView->Navigate(m_urlEdit->GetText());
    }
    if (name == L"btnRefresh") {
      if (m_step) m_step->SelectItem(0);
      if (m_webView) m_webView->Reload();
    }
  } else if (msg.sType == L"return" && name == L"urlEdit" && m_urlEdit && m_webView) {
    m_webView->Navigate(m_urlEdit->GetText());
  }
  WindowImplBase::Notify(msg);
}

void CWebBrowserDlg::OnClick(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == L"btnClose") {
    Close(1);
  } else if (name == L"btnRefresh") {
    if (m_step) m_step->SelectItem(0);
    if (m_webView) m_webView->Navigate(m_startUrl);
  }
}

LRESULT CWebBrowserDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The fade needs a window that still exists, so it comes before DestroyWindow.
  FadeInOut(100, AW_BLEND | AW_HIDE);
  DestroyWindow();
  bHandled = TRUE;
  return 0;
}

LRESULT CWebBrowserDlg::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

void CWebBrowserDlg::OnPageLoaded(CWkeWebkitUI*, const std::wstring&, int result,
                                  const std::wstring&) {
  // Tab 1 stays selected after a failed load until the refresh button selects tab 0 again; a later
  // successful load does not switch back.
  if (result == WKE_LOADING_FAILED && m_step) m_step->SelectItem(1);
}

std::wstring CWebBrowserDlg::OnPageMessage(CWkeWebkitUI*, const std::wstring& text, int, int) {
  m_pageText = text;
  // The close is posted, not sent, so this callback returns to the web view before the window is
  // destroyed. The text is stored first and can still be read after the modal loop ends.
  if (!text.empty() && text[0] == L'{') PostMessage(WM_CLOSE);
  return L"";
}

void CWebBrowserDlg::SetCaption(const wchar_t* caption) {
  if (!caption) return;
  if (auto* label = FindControl<CLabelUI>(L"caption")) label->SetText(caption);
}

bool CWebBrowserDlg::Open(HWND parent, const std::wstring& title, const std::wstring& caption) {
  if (!Create(parent, title.c_str(), kWebBrowserStyle, kWebBrowserExStyle)) return false;
  CenterWindow();  // the window has its layout's size only now
  SetCaption(caption.c_str());
  return true;
}

void CWebBrowserDlg::Run(HWND parent, const std::wstring& title, const std::wstring& caption) {
  // A window that could not be made is not reported: Run just returns and the page text stays as
  // it was.
  if (Open(parent, title, caption)) ShowModal();
}
