/*
 * Derives page zoom factors from the screen DPI and applies the shared settings to a web view.
 */
#include "app/WebViewSetup.h"

#include "common/AppEnv.h"
#include "common/ServiceSettings.h"
#include "platform/text.h"

float WebBrowserZoomForDpi(int dpi) {
  // For example, 144 gives 1.5 and 240 gives 2.5, while 96 or 160 gives 0.
  if (dpi == 120 || dpi == 144 || dpi == 168 || dpi >= 192) return static_cast<float>(dpi) / 96.0f;
  return 0.0f;
}

float SignInZoomForDpi(int dpi) { return dpi >= 168 ? static_cast<float>(dpi) / 96.0f : 0.0f; }

void SetUpWebView(CWkeWebkitUI& view, IWkeCallback* callback, float zoom) {
  SetWebExtraCaFile(text::ToUtf8(GetServiceSetting(L"Network", L"CaBundle")));
  if (WebEngineHasCookieJar()) view.SetCookieJarPath(g_appDataFolder);
  view.SetWkeCallback(callback);
  if (WebEngineHasZoom() && zoom > 0) view.SetZoomFactor(zoom);
}
