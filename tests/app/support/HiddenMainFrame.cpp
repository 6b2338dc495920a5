/*
 * Makes and ends the main window for tests.
 */
#include "app/support/HiddenMainFrame.h"

#include <gtest/gtest.h>

#include "support/WindowQuit.h"

HWND CreateHiddenFrame(CMainFrame* frame) {
  return frame->Create(nullptr, L"", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
}

void DestroyHiddenFrame(CMainFrame* frame, HWND hwnd) {
  if (!hwnd) return;
  // A window already destroyed is skipped, but its quit is still taken.
  if (frame && IsWindow(hwnd)) frame->DestroyWindow();
  EXPECT_TRUE(TakePostedQuit());
}
