// Needs a display (tests run under Xvfb); skipped without one.
#include "platform/ui/Clipboard.h"

#include <gtest/gtest.h>

#include "platform/ui/PaintManager.h"

TEST(Clipboard, TextComesBackWholeIncludingCharactersOutsideTheBmp) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  // GTK readers see line ends as LF whatever the owner offered, so the text uses LF here.
  const std::wstring text = L"first line\nsecond \u4F60\u597D \U0001F600";
  ASSERT_TRUE(SetClipboardText(text));
  std::wstring back;
  ASSERT_TRUE(GetClipboardText(back));
  EXPECT_EQ(back, text);
  ASSERT_TRUE(SetClipboardText(L"replaced"));
  ASSERT_TRUE(GetClipboardText(back));
  EXPECT_EQ(back, L"replaced");
}
