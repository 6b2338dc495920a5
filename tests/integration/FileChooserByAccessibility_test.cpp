// The open-file dialog opened through an accessibility click and answered by typing a path, ten
// times in a row, then the main menu opened and closed, with GTK criticals fatal: no hang
// inside the accessibility bus, no critical from accessible objects of closed dialogs and menus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/Fixtures.h"
#include "support/ProgramSession.h"

namespace {

TEST(FileChooserByAccessibility, OpenAndTypeAPathTenTimes) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ProgramSession session;
  ASSERT_TRUE(session.Prepare()) << session.error();
  const std::string wav = session.scratch().file("tone.wav");
  ASSERT_TRUE(testsupport::RunProgram(
      {"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", wav}));
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.Drive({"click", "Zorad2Avu"})) << session.error();

  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(session.Drive({"--timeout", "30", "click", "btnAddAudio"})) << session.error();
    // Three tries at typing the path, each given ten seconds to close the dialog.
    ASSERT_TRUE(session.Drive({"--timeout", "90", "choose", wav})) << session.error();
    // The file was taken: the page offers to start, and its cancel leads back to the add button.
    ASSERT_TRUE(session.Drive({"--timeout", "30", "wait", "btnZorad2Avu"})) << session.error();
    ASSERT_TRUE(session.Drive({"--timeout", "30", "click", "cancleAudioFiles"})) << session.error();
  }
  // The main menu opened by accessibility and closed, again and again: the accessible objects of
  // the menus that were replaced raise no critical either.
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(session.Drive({"--timeout", "30", "click", "btnMenu"})) << session.error();
    ASSERT_TRUE(session.Drive({"--timeout", "30", "wait", "menuAbout"})) << session.error();
    ASSERT_TRUE(session.Drive({"key", "Escape"})) << session.error();
  }
  // Still running (a critical would have ended it) and still answering.
  ASSERT_TRUE(session.Drive({"--timeout", "30", "wait", "btnAddAudio"})) << session.error();
  EXPECT_EQ(::waitpid(session.pid(), nullptr, WNOHANG), 0);
  EXPECT_EQ(ReadFileBytes(session.scratch().file("program.log")).find("CRITICAL"),
            std::string::npos)
      << ReadFileBytes(session.scratch().file("program.log"));
}

}  // namespace
