#pragma once
// A modal window showing one web page (layout "dlg_webbrowser.xml"): the feedback page, the QQ
// sign-in page. It keeps the last text the page sent; a text starting with "{" (a sign-in
// hand-over) also closes the window. The caller creates it, shows it modally, reads the page
// text and deletes it.
#include <string>

#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WindowImplBase.h"
#include "platform/ui/WkeWebkit.h"

class CWebBrowserDlg : public WindowImplBase, public IWkeCallback {
 public:
  explicit CWebBrowserDlg(const std::wstring& startUrl);
  ~CWebBrowserDlg() override;

  LPCTSTR GetWindowClassName() const override { return L"QelATConvertDialogClass"; }
  UINT GetClassStyle() const override { return 0x80B; }
  void Init() override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"dlg_webbrowser.xml"; }
  void Notify(TNotifyUI& msg) override;

  void OnPageLoaded(CWkeWebkitUI* webView, const std::wstring& url, int result,
                    const std::wstring& failedReason) override;
  std::wstring OnPageMessage(CWkeWebkitUI* webView, const std::wstring& text, int reserved1,
                             int reserved2) override;

  void SetCaption(const wchar_t* caption);
  const std::wstring& GetPageText() const { return m_pageText; }
  CWkeWebkitUI* GetWebView() const { return m_webView; }

  // Creates the window over the parent (its page starts loading) and sets the caption; false
  // when the window could not be made.
  bool Open(HWND parent, const std::wstring& title, const std::wstring& caption);
  // Open, then runs the window modally.
  void Run(HWND parent, const std::wstring& title, const std::wstring& caption);

 private:
  std::wstring m_startUrl;
  std::wstring m_pageText;
  CWkeWebkitUI* m_webView = nullptr;
  CEditUI* m_urlEdit = nullptr;
  CTabLayoutUI* m_step = nullptr;
};
