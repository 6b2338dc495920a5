#pragma once
// The embedded web view control ("WkeWebkit" in layouts) over WebKitGTK, and the callback
// interface through which its window hears about loads and page messages.
//
// A page hands text to the program through one script-message bridge:
//   window.webkit.messageHandlers.QelATBridge.postMessage(text)
// Only the top frame has the bridge: frames inside the page cannot speak for it. A message
// counts only while the top frame's document comes from the origin (scheme, host, port) of the
// address the program itself navigated to last; pages reached by a link to another origin
// cannot speak for it either.
#include <string>

#include "platform/ui/Control.h"

constexpr const char* kWebBridgeName = "QelATBridge";

// Whether WebKitGTK could be opened (it is opened on the first call, not with the program).
bool WebKitAvailable();

class CWkeWebkitUI;

// Load results handed to OnPageLoaded.
enum WkeLoadingResult {
  WKE_LOADING_SUCCEEDED = 0,
  WKE_LOADING_FAILED = 1,
  WKE_LOADING_CANCELED = 2
};

class IWkeCallback {
 public:
  virtual ~IWkeCallback() = default;
  virtual void OnWkeTitleChange(CWkeWebkitUI* webView, const std::wstring& title) {}
  virtual void OnWkeUrlChange(CWkeWebkitUI* webView, const std::wstring& url) {}
  virtual void OnWkeAlertBox(CWkeWebkitUI* webView, const std::wstring& message) {}
  // Whether a navigation may go ahead.
  virtual bool OnWkeNavigation(CWkeWebkitUI* webView, const std::wstring& url) { return true; }
  // A page asks for a new window: the view to load it in, or null for none.
  virtual CWkeWebkitUI* OnWkeCreateView(CWkeWebkitUI* webView, const std::wstring& url) {
    return nullptr;
  }
  virtual void OnWkeDocumentReady(CWkeWebkitUI* webView) {}
  virtual void OnPageLoaded(CWkeWebkitUI* webView, const std::wstring& url, int result,
                            const std::wstring& failedReason) {}
  // A text the page sent; the answer goes back to the page.
  virtual std::wstring OnPageMessage(CWkeWebkitUI* webView, const std::wstring& text, int reserved1,
                                     int reserved2) {
    return L"";
  }
  virtual bool OnWkeDownload(CWkeWebkitUI* webView, const std::wstring& url) { return false; }
};

// Whether the web engine can run here (a display and WebKit); false makes the windows that need
// it take their "engine missing" road.
bool InitWebEngine();
// Tests take the "engine missing" road on purpose.
void SetWebEngineAvailableForTesting(bool available);
// A PEM file of extra trusted certificate authorities for every web view (empty: none): a
// server certificate that only this file vouches for is accepted for its host.
void SetWebExtraCaFile(const std::string& path);
// Whether the engine offers the optional calls (cookie jar, zoom): always, here.
bool WebEngineHasCookieJar();
bool WebEngineHasZoom();

class CWkeWebkitUI : public CControlUI {
 public:
  CWkeWebkitUI();
  ~CWkeWebkitUI() override;
  LPCTSTR GetClass() const override { return L"WkeWebkitUI"; }
  void* GetInterface(const CDuiString& name) override;

  void SetWkeCallback(IWkeCallback* callback) { m_callback = callback; }
  void Navigate(const std::wstring& url);
  void Reload();
  void Back();
  void Forward();
  void SetZoomFactor(float factor);
  float GetZoomFactor() const { return m_zoom; }
  // Cookies persist in this folder (one file for every web view of the process).
  void SetCookieJarPath(const std::wstring& folder);
  std::wstring GetUrl() const;
  // The origin messages are accepted from: that of the last Navigate address.
  const std::string& GetTrustedOrigin() const { return m_trustedOrigin; }

  // The page's side, also used by tests: a message from a page at pageUrl.
  void DeliverPageMessage(const std::string& pageUrl, const std::string& textUtf8);
  void DeliverLoadFinished(const std::string& url, bool failed, const std::string& reason);

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;

 private:
  void LoadPending();

  IWkeCallback* m_callback = nullptr;
  std::wstring m_pendingUrl;  // navigated to before the widget exists
  bool m_hasPending = false;
  std::string m_trustedOrigin;
  float m_zoom = 1.0f;
  bool m_failed = false;  // the current load failed (WebKit still reports it finished)
};

// "scheme://host[:port]" of an absolute http(s) address, lower-cased; empty for anything else.
std::string UrlOrigin(const std::string& url);
