// The engine's workers reaching a real window through the message layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/AppEnv.h"
#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/AudioRecorder.h"
#include "engine/support/FakeCaptureSource.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

// The handler turns this message into a flag and returns before recording it, so the mark does not
// show up among the messages a test compares.
constexpr UINT WM_TEST_MARK = WM_USER + 900;

class EngineNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    window = CreateMessageTarget([this](UINT msg, WPARAM w, LPARAM l, bool&) -> LRESULT {
      if (msg == WM_TEST_MARK) {
        marked = true;
        return 0;
      }
      received.push_back(msg);
      // The message carries a bare pointer to the path, so the text is copied while it is being
      // handled and the later comparison does not depend on the pointer's lifetime.
      if (msg == WM_RECORD_COMPLETE) recordPath = reinterpret_cast<const wchar_t*>(w);
      return 0;
    });
  }
  // The handler writes through this fixture's pointer, so the window goes before the members do.
  void TearDown() override { DestroyMessageTarget(window); }

  // Posts a mark and delivers everything queued before it.
  bool DeliverQueued() {
    // Cleared before posting, so that each call waits for its own mark and not one seen earlier.
    marked = false;
    return PostMessage(window, WM_TEST_MARK, 0, 0) &&
           PumpMessagesUntil([this] { return marked; }, 30000);
  }

  HWND window = nullptr;
  bool marked = false;
  std::vector<UINT> received;
  std::wstring recordPath;
  ScratchFolder folder;
};

TEST_F(EngineNotify, MissingLibraryPostsOneFinishedToTheWindow) {
  CAudioEngine engine(folder.wpath() + L"/tools/libformatconvert.so");
  engine.SetNotifyWindow(window);
  engine.PlayAsync(L"/no/such/file.mp3");
  ASSERT_TRUE(PumpMessagesUntil([&] { return !received.empty(); }, 30000));
  // Once the player thread has ended, whatever it posted is queued before the mark.
  ASSERT_TRUE(engine.WaitPlayerThread(30000));
  ASSERT_TRUE(DeliverQueued());
  // Comparing the whole list also catches a second finish message or an unexpected one of another
  // kind.
  EXPECT_EQ(received, std::vector<UINT>{WM_PLAY_FINISHED});
}

TEST_F(EngineNotify, RecordingCompletePointsAtTheRecordersPath) {
  auto script = std::make_shared<FakeSourceScript>();
  script->total = 3200;
  CAudioRecorder recorder;
  recorder.SetNotifyWindow(window);
  recorder.SetSourceFactory([script] { return std::make_unique<FakeSource>(script); });
  const std::wstring path = text::FromUtf8(folder.file("record.wav"));
  ASSERT_TRUE(recorder.StartRecord(path, true));
  ASSERT_TRUE(PumpMessagesUntil([&] { return !received.empty(); }, 30000));
  EXPECT_TRUE(recorder.StopRecord());
  ASSERT_TRUE(DeliverQueued());  // and nothing after it
  EXPECT_EQ(received, std::vector<UINT>{WM_RECORD_COMPLETE});
  EXPECT_EQ(recordPath, path);
}

TEST_F(EngineNotify, DefaultEngineLoadsThePlayerFromTheToolsFolder) {
  const std::wstring saved = g_programFolder;
  g_programFolder = text::FromUtf8(TEST_BINARY_DIR "/app");
  {
    // The inner scope destroys the engine before the global folder is put back. The check inside
    // is an EXPECT, so a failure still reaches that restoring line.
    CAudioEngine engine;
    EXPECT_TRUE(engine.IsPlayerLoaded());
  }
  g_programFolder = saved;
}

}  // namespace
