#pragma once
// What every window with an embedded web page does to its web view, and how far pages zoom on
// a screen of the given DPI (0: the engine's default).
#include "platform/ui/WkeWebkit.h"

// The web-browser window: at the common scales 125 %, 150 % and 175 %, and from 200 % up.
float WebBrowserZoomForDpi(int dpi);
// The sign-in window: from 175 % up only.
float SignInZoomForDpi(int dpi);

// Cookies kept in the data folder, the "CaBundle" setting's authorities trusted, the window as
// callback, and the zoom factor when it is not 0.
void SetUpWebView(CWkeWebkitUI& view, IWkeCallback* callback, float zoom);
