/*
 * Checks which pages may talk to the program: an address is cut down to its origin, and a page
 * message reaches the callback when that origin equals the one of the address given to Navigate.
 */
#include "platform/ui/WkeWebkit.h"

#include <gtest/gtest.h>

TEST(WebView, OriginOfAnAddress) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://127.0.0.1:18443/login_official/login_qr.html", "https://127.0.0.1:18443"},
      {"HTTPS://LocalHost:443/x", "https://localhost"},
      {"http://example.test:80?q", "http://example.test"},
      {"http://example.test:8080#f", "http://example.test:8080"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"https://user@evil.test/", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlOrigin(c.url), c.origin) << c.url;
}

namespace {
struct RecordingCallback : IWkeCallback {
  std::wstring last;
  int count = 0;
  std::wstring OnPageMessage(CWkeWebkitUI*, const std::wstring& text, int, int) override {
    last = text;
    ++count;
    return L"";
  }
};
}  // namespace

TEST(WebView, PageMessagesCountOnlyFromTheOriginTheProgramOpened) {
  CWkeWebkitUI view;  // no widget: nothing is loaded, the origin rule alone is at work
  RecordingCallback callback;
  view.SetWkeCallback(&callback);
  view.DeliverPageMessage("https://127.0.0.1:1/", "{\"before\":1}");
  EXPECT_EQ(callback.count, 0);  // nothing navigated yet: no trusted origin
  view.Navigate(L"https://127.0.0.1:18443/login_official/login_qr.html");
  view.DeliverPageMessage("https://127.0.0.1:18443/other/page.html", "{\"a\":1}");
  EXPECT_EQ(callback.last, L"{\"a\":1}");
  // Each of these three differs from the opened origin in one part: host, scheme, then port. The
  // count stays at 1.
  view.DeliverPageMessage("https://localhost:18443/login_official/login_qr.html", "{\"b\":2}");
  view.DeliverPageMessage("http://127.0.0.1:18443/login_official/login_qr.html", "{\"c\":3}");
  view.DeliverPageMessage("https://127.0.0.1:18444/", "{\"d\":4}");
  EXPECT_EQ(callback.count, 1);
  view.SetWkeCallback(nullptr);
  view.DeliverPageMessage("https://127.0.0.1:18443/", "{}");
  EXPECT_EQ(callback.count, 1);
}
