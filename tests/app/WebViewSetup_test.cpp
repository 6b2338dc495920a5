/*
 * Pins the zoom factors of the browser and sign-in windows over a DPI table; each nonzero
 * expectation is the DPI over 96, so 168 gives 1.75.
 */
#include "app/WebViewSetup.h"

#include <gtest/gtest.h>

TEST(WebViewZoom, BrowserAndSignInWindowsZoomByTheirOwnRules) {
  struct Case {
    int dpi;
    float browser, signIn;
  } cases[] = {
      {96, 0, 0},        {110, 0, 0},         {120, 1.25f, 0},  {144, 1.5f, 0},
      {150, 0, 0},       {168, 1.75f, 1.75f}, {180, 0, 1.875f}, {191, 0, 191 / 96.0f},
      {192, 2.0f, 2.0f}, {288, 3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_FLOAT_EQ(WebBrowserZoomForDpi(c.dpi), c.browser);
    EXPECT_FLOAT_EQ(SignInZoomForDpi(c.dpi), c.signIn);
  }
}
