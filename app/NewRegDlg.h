#pragma once
// The sign-in window (layout "dlg_reg.xml"): WeChat QR code in the web view, the QQ page in a
// web-browser window, or a mobile number with an SMS code. Each road registers the account, then
// a login thread fetches the user information; on success the window closes itself and the
// caller saves the account it reads from here.
#include <atomic>
#include <chrono>
#include <string>

#include "app/CaptchaCountdown.h"
#include "app/WorkerThread.h"
#include "online/SignInHandOver.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WkeWebkit.h"

constexpr UINT WM_RELOAD_QRCODE = WM_USER + 1;

class CNewRegDlg : public WindowImplBase, public IWkeCallback {
 public:
  CNewRegDlg();
  ~CNewRegDlg() override;

  LPCTSTR GetWindowClassName() const override { return L"QelATConvertDialogClass"; }
  UINT GetClassStyle() const override { return 0x80B; }
  void OnFinalMessage(HWND hwnd) override;
  void Init() override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"dlg_reg.xml"; }
  void Notify(TNotifyUI& msg) override;

  void OnPageLoaded(CWkeWebkitUI* webView, const std::wstring& url, int result,
                    const std::wstring& failedReason) override;
  std::wstring OnPageMessage(CWkeWebkitUI* webView, const std::wstring& text, int reserved1,
                             int reserved2) override;

  // Creates the window over the parent, centres it and runs it modally.
  void Run(HWND parent);

  // Read by the caller after the modal loop: set only when the login thread signed the user in.
  bool IsSignedIn() const { return m_signedIn; }
  const std::wstring& GetAccount() const { return m_account; }
  const std::wstring& GetNickname() const { return m_nickname; }
  const std::wstring& GetAvatarPath() const { return m_avatarPath; }
  int GetLoginType() const { return m_loginType; }
  // Waits for a running login thread (pumping the UI loop meanwhile).
  void WaitForLogin();
  // How long the avatar may take to arrive whole (20 s unless set).
  void SetAvatarTimeLimit(std::chrono::milliseconds limit) { m_avatarTimeLimit = limit; }

  bool ParseLoginResult(const std::wstring& text, SignInPage page);
  void OnQQLogin();
  void OnSendVerifyCode();
  void OnMobileLogin();
  void OnWeChatLoginWindow();
  void ShowCaptchaError(const std::wstring& errInfo);
  void SelectLoginPage(int page);
  static std::wstring MakeRandomCode();

 private:
  // One sign-in attempt at a time: from a hand-over or a click until its registration and
  // message box are done, and while the login thread runs.
  class AttemptScope {
   public:
    explicit AttemptScope(CNewRegDlg& dlg);
    ~AttemptScope();
    AttemptScope(const AttemptScope&) = delete;
    AttemptScope& operator=(const AttemptScope&) = delete;

   private:
    CNewRegDlg& dlg_;
  };
  bool AttemptRunning() const;
  bool TakeHandOver(const std::wstring& text, SignInPage page);
  void DoLogin();
  void DownloadHeadImage();
  bool RegisterWaiting(const std::wstring& account, const std::wstring& password,
                       const std::wstring& code, int loginType, std::wstring& errInfo,
                       std::wstring& errMsg);
  bool StartLogin();
  void SelectTabPage(const wchar_t* tab, int page);
  void ReloadQrCode();
  std::wstring QrPageUrl() const;

  std::wstring m_nickname;
  std::wstring m_account;
  std::wstring m_mobile;
  std::wstring m_avatarPath;
  std::string m_headUrl;
  CCaptchaCountdown m_countdown;
  UINT_PTR m_timerId = 0;
  int m_loginType = 0;
  CWkeWebkitUI* m_webView = nullptr;
  bool m_attemptRunning = false;  // UI thread only
  std::atomic<bool> m_signedIn{false};
  std::atomic<bool> m_closing{false};  // the window is closing: the login thread ends at once
  std::chrono::milliseconds m_avatarTimeLimit;
  CWorkerThread m_loginThread;
};
