// A program killed in the middle of its work leaves partial files behind; the next start of the
// main window removes them before the user can meet them.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/Fixtures.h"
#include "support/ProgramSession.h"

namespace fs = std::filesystem;

namespace {

// Waits up to `seconds` for the file to exist with some bytes in it.
bool WaitForBytes(const std::string& path, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class LeftoversEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(session.Prepare()) << session.error();
  }
  std::string WorkFile(const std::string& name) const {
    return session.scratch().file("cache/QelATConvert/" + name);
  }
  std::string DataFile(const std::string& name) const {
    return session.scratch().file("data/QelATConvert/" + name);
  }

  testsupport::ProgramSession session;
};

TEST_F(LeftoversEndToEnd, APartialExtractedSoundTrackIsGoneAfterTheNextStart) {
  // Forty minutes of plain samples: made at once, while encoding its sound track as MP3 takes
  // seconds.
  const std::string video = session.scratch().file("long clip.avi");
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=16000:duration=2400", "-ac",
                                       "1", "-c:a", "pcm_s16le", video}));
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.OpenPage("Video2Txt", "btnAddVideo")) << session.error();
  ASSERT_TRUE(session.Drive({"click", "btnAddVideo"})) << session.error();
  ASSERT_TRUE(session.Drive({"choose", video})) << session.error();
  ASSERT_TRUE(session.Drive({"click", "btnVideo2Txt"})) << session.error();
  const std::string extracted = WorkFile("v2a.mp3");
  ASSERT_TRUE(WaitForBytes(extracted, 120)) << "the extraction never started";
  session.Kill();
  ASSERT_TRUE(fs::exists(extracted)) << "nothing was left to sweep";

  ASSERT_TRUE(session.Launch()) << session.error();
  EXPECT_FALSE(fs::exists(extracted));
}

TEST_F(LeftoversEndToEnd, AnUnfinishedInstallerDownloadIsGoneAfterTheNextStart) {
  Json::Value settings;
  settings["version"] = "9.9.9";
  settings["changelog"] = R"([{"version":"9.9.9","date":"2026-12-17","content":["New"]}])";
  settings["installer"] = "#!/bin/sh\n#" + std::string(600 << 10, 'x');
  settings["throttleMs"] = 100;  // 8 KiB a tenth of a second: killed well before its end
  ASSERT_EQ(
      session.server().Post("/test/update", settings.toStyledString(), "application/json").status,
      200);
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.Drive({"--timeout", "30", "click", "Update"})) << session.error();
  const std::string partial = DataFile("QelATConvertSetup.exe.upd");
  ASSERT_TRUE(WaitForBytes(partial, 60)) << "the download never started";
  session.Kill();
  ASSERT_TRUE(fs::exists(partial));
  settings["throttleMs"] = 0;
  session.server().Post("/test/update", settings.toStyledString(), "application/json");

  ASSERT_TRUE(session.Launch()) << session.error();
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
