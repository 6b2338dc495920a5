/*
 * Signs a user in by several roads that meet in one login thread. Text handed over by a web page
 * goes through TakeHandOver, a mobile number with its code through OnMobileLogin; both register
 * the account while the window waits, fill m_account, m_nickname and m_loginType, and start the
 * thread. DoLogin works from these fields, fetches the user information and asks the window to
 * close, and OnClose lets the thread finish before the window goes. The fields have no lock: they
 * are filled before the thread starts, and AttemptRunning keeps a second attempt from changing
 * them while it runs.
 */
#include "app/NewRegDlg.h"

#include <chrono>
#include <random>

#include "app/MessageDlg.h"
#include "app/WebBrowserDlg.h"
#include "app/WebViewSetup.h"
#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "common/LangData.h"
#include "common/OpenUrl.h"
#include "common/ServiceSettings.h"
#include "online/AccountApi.h"
#include "online/SavedAccount.h"
#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DPI.h"
#include "platform/ui/WaitCursor.h"

namespace {

constexpr UINT_PTR kCountdownTimer = 1;
constexpr DWORD kWebBrowserStyle = 0x10CF0000u;
constexpr DWORD kWebBrowserExStyle = 0x100u;
// An avatar is a small picture; a larger reply is no avatar.
constexpr uint64_t kMaxAvatarBytes = 8u << 20;
// ...and one that has not arrived whole by then is none either: the window does not wait longer.
constexpr std::chrono::milliseconds kAvatarTimeLimit{20000};

std::wstring PagesUrl(const wchar_t* path) {
  // Trailing slashes are cut because the paths begin with one: "pages/" and "/a.html" give
  // "pages/a.html".
  std::wstring base = GetServiceSetting(L"Hosts", L"SignInPages");
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base + path;
}

std::wstring FixedAccountPassword() {
  return GetServiceSetting(L"Credentials", L"AccountPassword");
}

}  // namespace

CNewRegDlg::CNewRegDlg() : m_avatarTimeLimit(kAvatarTimeLimit) { EnableShadow(true); }

CNewRegDlg::~CNewRegDlg() {
  // The thread works on this object's members, so it must end before they go. The web view is then
  // told to forget the callback, which is this object too.
  m_loginThread.Wait(-1);
  if (m_webView) m_webView->SetWkeCallback(nullptr);
}

void CNewRegDlg::OnFinalMessage(HWND hwnd) { WindowImplBase::OnFinalMessage(hwnd); }

CDuiString CNewRegDlg::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

std::wstring CNewRegDlg::QrPageUrl() const { return PagesUrl(L"/login_official/login_qr.html"); }

void CNewRegDlg::Init() {
  m_webView = FindControl<CWkeWebkitUI>(L"ie");
  if (!RequireWebEngine(*this) || !m_webView) return;
  // The callback is handed over before the first Navigate, so that OnPageLoaded hears how this
  // load ends as well.
  SetUpWebView(*m_webView, this, SignInZoomForDpi(CDPI::GetMainMonitorDPI()));
  m_webView->Navigate(QrPageUrl());
}

void CNewRegDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CNewRegDlg::OnClick(TNotifyUI& msg) {
  // A message without a sender gives an empty name, which matches no button below.
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == L"btnClose") {
    // A successful sign-in closes with the same 1, so the caller has to ask IsSignedIn and not the
    // modal result.
    Close(1);
  } else if (name == L"btnSendVeryfyCode") {
    OnSendVerifyCode();
  } else if (name == L"btnMobileLogin") {
    OnMobileLogin();
  } else if (name == L"btnWechat") {
    SelectTabPage(L"tabStep", 1);
  } else if (name == L"btnPhone") {
    SelectTabPage(L"tabStep", 0);
  } else if (name == L"btnQQ") {
    OnQQLogin();
  } else if (name == L"Refresh") {
    ReloadQrCode();
  } else if (name == L"ServiceAgreement") {
    OpenUrl(PagesUrl(L"/serviceAgreement.html"), GetHWND());
  } else if (name == L"PrivacyAgreement") {
    OpenUrl(PagesUrl(L"/privacy-ocr-pc.html"), GetHWND());
  }
}

void CNewRegDlg::SelectTabPage(const wchar_t* tab, int page) {
  // A skin without this tab control is tolerated: nothing is switched.
  if (auto* layout = FindControl<CTabLayoutUI>(tab)) layout->SelectItem(page);
}

void CNewRegDlg::ReloadQrCode() {
  SelectTabPage(L"tabQCode", 0);
  if (m_webView) m_webView->Navigate(QrPageUrl());
}

// Page 0 of "tabQCode" is chosen when the QR page is loaded again, page 1 when a load failed, page
// 2 while a hand-over is worked on. Any other result leaves the view as it is.
void CNewRegDlg::OnPageLoaded(CWkeWebkitUI*, const std::wstring&, int result, const std::wstring&) {
  if (result == WKE_LOADING_FAILED)
    SelectTabPage(L"tabQCode", 1);
  else if (result == WKE_LOADING_SUCCEEDED && m_webView)
    m_webView->SetVisible(true);
}

std::wstring CNewRegDlg::OnPageMessage(CWkeWebkitUI*, const std::wstring& text, int, int) {
  // A page that keeps posting while an attempt runs or its message box is up is not heard.
  if (text.empty() || text[0] != L'{' || AttemptRunning()) return L"";
  SelectTabPage(L"tabQCode", 2);
  // Posted, not called, so that the page is navigated only after this callback from it has
  // returned.
  if (!ParseLoginResult(text, SignInPage::WeChat)) PostMessage(WM_RELOAD_QRCODE);
  return L"";
}

LRESULT CNewRegDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_RELOAD_QRCODE) {
    ReloadQrCode();
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The flag covers registration and its message boxes, during which the window can still receive
// messages; the thread covers the request that follows. StartLogin is called while the flag is
// still set, so the two overlap.
bool CNewRegDlg::AttemptRunning() const { return m_attemptRunning || m_loginThread.IsRunning(); }

CNewRegDlg::AttemptScope::AttemptScope(CNewRegDlg& dlg) : dlg_(dlg) {
  dlg_.m_attemptRunning = true;
}
// Cleared without counting, so scopes must not be nested: an inner one would end the outer attempt
// early. Hence the check of AttemptRunning before each scope is opened.
CNewRegDlg::AttemptScope::~AttemptScope() { dlg_.m_attemptRunning = false; }

bool CNewRegDlg::ParseLoginResult(const std::wstring& text, SignInPage page) {
  // One sign-in at a time: a hand-over while another attempt runs is refused.
  if (AttemptRunning()) return false;
  AttemptScope attempt(*this);
  return TakeHandOver(text, page);
}

// The caller must already hold an AttemptScope; the browser roads therefore call this directly, as
// ParseLoginResult would refuse them. True means that the login thread has started. Text that is
// no hand-over fails silently, a refused one with a message.
bool CNewRegDlg::TakeHandOver(const std::wstring& text, SignInPage page) {
  SignInHandOver handOver;
  const HandOverResult parsed = ParseSignInHandOver(text, page, handOver);
  if (parsed == HandOverResult::NotAHandOver) return false;
  if (parsed == HandOverResult::Refused) {
    ShowLangMessage(L"AuthorizationFailed", GetHWND(), 0x10);
    return false;
  }
  // Filled before StartLogin, because DoLogin takes the account and the type from these members.
  m_account = handOver.account;
  m_nickname = handOver.nickname;
  m_loginType = handOver.loginType;
  // This account's own picture or none: never one named for an earlier attempt's account.
  m_headUrl = handOver.headUrl;
  m_avatarPath.clear();
  std::wstring errInfo, errMsg;
  if (RegisterWaiting(m_account, FixedAccountPassword(), L"", m_loginType, errInfo, errMsg) &&
      StartLogin())
    return true;
  // Registration or the thread's start failed: the account is forgotten again, so the getters do
  // not report one that was not signed in.
  m_nickname.clear();
  m_account.clear();
  m_loginType = 0;
  // errInfo serves as the language key and errMsg as the fallback text; with both empty no box is
  // shown.
  if (!errInfo.empty() || !errMsg.empty()) ShowLangMessage(errInfo, GetHWND(), 0x10, errMsg);
  return false;
}

// The account server is asked while the window waits: the wait cursor says so.
bool CNewRegDlg::RegisterWaiting(const std::wstring& account, const std::wstring& password,
                                 const std::wstring& code, int loginType, std::wstring& errInfo,
                                 std::wstring& errMsg) {
  CWaitCursor wait;
  return CAccountApi().Register(account, password, code, loginType, errInfo, errMsg);
}

bool CNewRegDlg::StartLogin() {
  return m_loginThread.Start([this] { DoLogin(); });
}

void CNewRegDlg::WaitForLogin() { m_loginThread.Wait(-1); }

void CNewRegDlg::OnQQLogin() {
  if (AttemptRunning()) return;
  // Held while the browser window is open, so messages from the QR page in the window behind are
  // ignored meanwhile.
  AttemptScope attempt(*this);
  CWebBrowserDlg* browser = new CWebBrowserDlg(CAccountApi().GetQQLoginUrl());
  if (browser->Create(GetHWND(), L"QQ", kWebBrowserStyle, kWebBrowserExStyle)) {
    browser->SetCaption(GetLangText(L"QQLogin").c_str());
    browser->ShowModal();
  }
  // The page text is read from the object after its window has closed, so the object must outlive
  // the window; it is deleted by hand below.
  TakeHandOver(browser->GetPageText(), SignInPage::QQ);
  delete browser;
}

void CNewRegDlg::OnWeChatLoginWindow() {
  if (AttemptRunning()) return;
  // The same order as in OnQQLogin, with the QR page in a browser window of its own.
  AttemptScope attempt(*this);
  CWebBrowserDlg* browser = new CWebBrowserDlg(QrPageUrl());
  if (browser->Create(GetHWND(), L"WeChat", kWebBrowserStyle, kWebBrowserExStyle)) {
    browser->SetCaption(GetLangText(L"WeChatLogin").c_str());
    browser->ShowModal();
  }
  TakeHandOver(browser->GetPageText(), SignInPage::WeChat);
  delete browser;
}

void CNewRegDlg::OnSendVerifyCode() {
  // Kept as a member because OnMobileLogin registers this number, even if the box is edited after
  // the code was sent.
  m_mobile = GetDlgItemText(L"userMobile");
  if (m_mobile.size() != 11) {
    ShowLangMessage(L"InvalidMobile", GetHWND(), 0x40);
    if (auto* edit = FindControl(L"userMobile")) edit->SetFocus();
    return;
  }
  std::wstring errInfo, errMsg;
  if (CAccountApi().SendCaptcha(m_mobile, errInfo, errMsg)) {
    // Stays disabled until OnTimer sees the countdown finish. A failed request leaves it enabled,
    // so the user can try again at once.
    EnableWindow(L"btnSendVeryfyCode", false);
    m_countdown.Start();
    if (m_timerId) KillTimer(GetHWND(), m_timerId);
    m_timerId = SetTimer(GetHWND(), kCountdownTimer, 1000);
  } else {
    ShowLangMessage(errInfo, GetHWND(), 0, errMsg);
  }
}

LRESULT CNewRegDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  // Other timers are swallowed here too, since bHandled is already TRUE.
  if (wParam != kCountdownTimer) return 0;
  bool finished = false;
  const std::wstring text = m_countdown.Tick(finished);
  SetDlgItemTextW(L"btnSendVeryfyCode", text);
  if (finished) {
    KillTimer(GetHWND(), kCountdownTimer);
    // Zero tells OnDestroy and the next OnSendVerifyCode that there is no timer to kill.
    m_timerId = 0;
    EnableWindow(L"btnSendVeryfyCode", true);
  }
  return 0;
}

void CNewRegDlg::OnMobileLogin() {
  const std::wstring code = GetDlgItemText(L"verifyCode");
  if (code.empty()) {
    ShowLangMessage(L"VerifyCodeIsEmpty", GetHWND(), 0x40);
    return;
  }
  if (!m_mobile.empty()) {
    if (AttemptRunning()) return;
    AttemptScope attempt(*this);
    std::wstring errInfo, errMsg;
    if (RegisterWaiting(m_mobile, L"", code, 1, errInfo, errMsg)) {
      // Set only after registration succeeded, so a wrong code leaves the members as they were.
      // The number doubles as the nickname.
      m_account = m_mobile;
      m_nickname = m_mobile;
      m_loginType = 1;
      StartLogin();
    } else {
      ShowLangMessage(errInfo, GetHWND(), 0x10, errMsg);
    }
    return;
  }
  // No number is stored, so no code was asked for here. A box holding 11 characters gets the
  // wrong-code message; any other length gets the wrong-number message and the focus.
  if (GetDlgItemText(L"userMobile").size() == 11) {
    ShowLangMessage(L"VerifyCodeIsError", GetHWND(), 0x40);
  } else {
    ShowLangMessage(L"InvalidMobile", GetHWND(), 0x40);
    if (auto* edit = FindControl(L"userMobile")) edit->SetFocus();
  }
}

void CNewRegDlg::DoLogin() {
  // Copied because a failure sets m_loginType to 0 before the type is tested for the last time
  // below.
  const int loginType = m_loginType;
  // Type 1 registered with an empty password in OnMobileLogin, so the same is sent here.
  const std::wstring password = loginType == 1 ? std::wstring() : FixedAccountPassword();
  std::wstring errInfo, errMsg;
  CAccountApi api;
  api.SetCancel(&m_closing);  // a closing window ends the request at once
  if (api.GetUserInfo(m_account, password, loginType, errInfo, errMsg)) {
    if (loginType == 2) DownloadHeadImage();
    // Set before Close, and after the avatar is done, so the caller finds everything in place when
    // the modal loop ends.
    m_signedIn = true;
    Close(1);
    return;
  }
  m_nickname.clear();
  m_account.clear();
  m_loginType = 0;
  if (m_closing) return;  // closed meanwhile: nothing more to tell
  g_accountName = std::wstring();
  // Shown on the UI thread while this thread waits, so AttemptRunning stays true until the user
  // has dismissed the box.
  ShowLangMessage(errInfo, GetHWND(), 0, errMsg);
  if (loginType == 3) PostMessage(WM_RELOAD_QRCODE);
}

void CNewRegDlg::DownloadHeadImage() {
  if (m_headUrl.empty()) return;
  const std::wstring path = GetAppDataPath(L"head");
  if (path.empty()) return;
  // http and https only, a complete 2xx reply of a picture's size within the time limit only:
  // the new picture replaces the old one whole, and a failed download leaves the old one (and
  // its registry value) as it was. Closing the window ends the download at once.
  const auto deadline = std::chrono::steady_clock::now() + m_avatarTimeLimit;
  CCurlHttp http(0);
  // One fixed deadline for the whole transfer: data trickling in does not extend it, and the
  // steady clock ignores changes of the system time.
  http.SetAbortCheck([this, deadline] {
    return m_closing.load() || std::chrono::steady_clock::now() >= deadline;
  });
  // On failure m_avatarPath stays empty, as TakeHandOver left it, and the sign-in goes on without
  // a picture.
  if (http.Download(m_headUrl, path, kMaxAvatarBytes)) m_avatarPath = path;
}

LRESULT CNewRegDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // m_closing does two jobs below: the thread's requests poll it and give up, which keeps the wait
  // short, and the exchange lets only the first close through. Waiting pumps messages, so a second
  // close can arrive in the middle of the first.
  bHandled = TRUE;
  // A close the login thread posts while an earlier one waits for it: that one ends the window.
  if (m_closing.exchange(true)) return 0;
  // The caller reads what the login thread writes: let it finish first, at once.
  m_loginThread.Wait(-1);
  FadeInOut(100, AW_BLEND | AW_HIDE);
  DestroyWindow();
  return 0;
}

LRESULT CNewRegDlg::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The window may close in mid-countdown, with the timer still running.
  if (m_timerId) {
    KillTimer(GetHWND(), m_timerId);
    m_timerId = 0;
  }
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void CNewRegDlg::Run(HWND parent) {
  // If creation fails the caller simply finds IsSignedIn false.
  if (!Create(parent, L"", UI_WNDSTYLE_DIALOG, 0)) return;
  CenterWindow();
  ShowModal();
}

void CNewRegDlg::ShowCaptchaError(const std::wstring& errInfo) {
  static const wchar_t* const kKnown[] = {
      L"SignErr",           L"InvalidCaptcha",    L"InvalidMobile",      L"SMSSendFrequent30s",
      L"SMSSendFrequent5m", L"SMSSendFrequent1h", L"SMSSendFrequent24h", L"SMSSendBlacklist",
      L"SMSSendBusy"};
  for (const wchar_t* key : kKnown) {
    if (errInfo == key) {
      ShowLangMessage(key, GetHWND(), 0x10);
      return;
    }
  }
  // Keys outside the list get this general text.
  ShowLangMessage(L"CaptchaError", GetHWND(), 0x10);
}

void CNewRegDlg::SelectLoginPage(int page) {
  switch (page) {
    case 1:
      SelectTabPage(L"tabStep", 0);
      break;
    case 2:
      // Not a tab: this opens the QQ browser window and returns only after it has closed.
      OnQQLogin();
      break;
    case 3:
      SelectTabPage(L"tabStep", 1);
      break;
    case 4:
      SelectTabPage(L"tabStep", 2);
      break;
    default:
      break;
  }
}

std::wstring CNewRegDlg::MakeRandomCode() {
  std::mt19937 generator(
      static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  // The remainder is 0 to 899999, so the value runs from 100000 to 999999 and has six digits
  // without padding: 1234567 leaves 334567 and gives 434567.
  const unsigned value = 100000 + generator() % 900000;
  return std::to_wstring(value).substr(0, 6);
}
