/*
 * Posts a list of paths to a message target as WM_DROPFILES and reads them back in the handler,
 * which must free the drop once its queries are done.
 */
#include "platform/ui/DropFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DropFiles, ReceiverReadsEveryPathAndFreesTheDrop) {
  InitMessageLayer();
  std::vector<std::wstring> got;
  UINT count = 0, length = 0, cut = 0;
  std::wstring cutText;
  HWND target = CreateMessageTarget([&](UINT msg, WPARAM wParam, LPARAM, bool&) -> LRESULT {
    if (msg != WM_DROPFILES) return 0;
    auto drop = reinterpret_cast<HDROP>(wParam);
    count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      wchar_t buffer[260];
      DragQueryFileW(drop, i, buffer, 260);
      got.push_back(buffer);
    }
    // Without a buffer the call returns the length without the terminator: /tmp/音频/ is 8
    // characters and long-name.wav is 13, so 21.
    length = DragQueryFileW(drop, 1, nullptr, 0);
    wchar_t small[5];
    // Five places hold four characters and the terminator.
    cut = DragQueryFileW(drop, 1, small, 5);
    cutText = small;
    EXPECT_EQ(DragQueryFileW(drop, count, nullptr, 0), 0u);
    DragFinish(drop);
    return 0;
  });
  ASSERT_TRUE(PostDropFiles(target, {L"/tmp/a b.mp3", L"/tmp/音频/long-name.wav"}));
  // The drop is posted, so the handler runs only while messages are pumped.
  PumpMessagesUntil([&] { return count != 0; }, 2000);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(got, (std::vector<std::wstring>{L"/tmp/a b.mp3", L"/tmp/音频/long-name.wav"}));
  EXPECT_EQ(length, 21u);
  EXPECT_EQ(cut, 4u);
  EXPECT_EQ(cutText, L"/tmp");
  DestroyMessageTarget(target);

  // A drop for a window that is gone is refused (and freed by the message layer).
  EXPECT_FALSE(PostDropFiles(target, {L"/tmp/x.mp3"}));
  EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
}
