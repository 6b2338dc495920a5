// The open-file dialog opened through an accessibility click and answered by typing a path, ten
// times in a row, then the main menu opened and closed, with GTK criticals fatal: no hang
// inside the accessibility bus, no critical from accessible objects of closed dialogs and menus.
// And the one dialog, kept for the process, answers each use with that use's choice alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/ProgramSession.h"
#include "support/ScreenState.h"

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

// A path typed in one use, a video chosen and converted in between, then three files selected in
// the list: the audio page takes those three and nothing from the earlier uses.
TEST(FileChooserByAccessibility, EachChoiceGivesOnlyTheFilesChosenThatTime) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ProgramSession session;
  ASSERT_TRUE(session.Prepare()) << session.error();
  const std::string media = session.scratch().file("media");
  ASSERT_TRUE(std::filesystem::create_directories(media));
  const std::string typed =
      testsupport::MakeSpeechWav(media, "hello world. this is a test of speech.", "a.wav");
  ASSERT_FALSE(typed.empty());
  std::vector<std::string> listed;
  for (const char* name : {"b.wav", "c.wav", "d.wav"}) {
    listed.push_back(testsupport::MakeToneWav(media, 1, 440, name));
    ASSERT_FALSE(listed.back().empty());
  }
  // A video whose sound is the same speech, beside the audio files.
  const std::string video = media + "/v.mp4";
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                       "-i", "testsrc=size=160x120:rate=10", "-i", typed,
                                       "-shortest", "-c:a", "aac", video}));
  ASSERT_TRUE(session.Launch()) << session.error();
  // A page's file chosen (the path typed), converted, and back home from the result.
  struct Page {
    const char* open;
    const char* add;
    std::string file;
    const char* start;
    const char* back;
  } pages[] = {{"Zorad2Avu", "btnAddAudio", typed, "btnZorad2Avu", "Back-Audio"},
               {"Video2Txt", "btnAddVideo", video, "btnVideo2Txt", "Back-Video"}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.open);
    ASSERT_TRUE(session.OpenPage(page.open, page.add)) << session.error();
    for (const std::vector<std::string>& step :
         std::vector<std::vector<std::string>>{{"click", page.add},
                                               {"choose", page.file},
                                               {"click", page.start},
                                               {"click", "Back2"},
                                               {"click", page.back}}) {
      std::vector<std::string> args = {"--timeout", "180"};
      args.insert(args.end(), step.begin(), step.end());
      ASSERT_TRUE(session.Drive(args)) << session.error();
    }
  }

  // The audio page again: three files selected in the list.
  ASSERT_TRUE(session.OpenPage("Zorad2Avu", "btnAddAudio")) << session.error();
  ASSERT_TRUE(session.Drive({"click", "btnAddAudio"})) << session.error();
  ASSERT_TRUE(session.Drive({"choose", listed[0], listed[1], listed[2]})) << session.error();
  std::string count;
  ASSERT_TRUE(session.Drive({"waittext", "addAudioFileText"}, &count)) << session.error();
  EXPECT_EQ(count, "已添加 3 个音频文件\n");
}

// In the dialog of either page, a folder typed into the location field and Return move into that
// folder, and so does the prefix the field completes a typed folder to when the folder's names
// share their first letter (a path that names nothing): the dialog stays open and lists the
// folder, then takes a file typed as before, and the page counts that one file.
TEST(FileChooserByAccessibility, ATypedFolderOrACompletedPrefixKeepsTheDialogOpen) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ProgramSession session;
  ASSERT_TRUE(session.Prepare()) << session.error();
  // "plain" holds names that share no first letter; in "shared" every name begins with "a".
  const std::string plain = session.scratch().file("plain");
  const std::string shared = session.scratch().file("shared");
  // A second of tone as a WAV, and as an MP4 with a picture.
  auto make = [](const std::string& folder, const std::string& stem) {
    const std::string wav = testsupport::MakeToneWav(folder, 1, 440, stem + ".wav");
    return !wav.empty() &&
           testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=160x120:rate=10", "-i", wav, "-shortest", "-c:a",
                                    "aac", folder + "/" + stem + ".mp4"});
  };
  for (const std::string& folder : {plain, shared})
    ASSERT_TRUE(std::filesystem::create_directories(folder));
  for (const char* stem : {"one", "two"}) ASSERT_TRUE(make(plain, stem));
  for (const char* stem : {"alpha", "apple"}) ASSERT_TRUE(make(shared, stem));
  ASSERT_TRUE(session.Launch()) << session.error();
  const struct {
    const char* open;
    const char* add;
    const char* ext;
    const char* count;
    const char* counted;
    const char* back;
  } pages[] = {{"Zorad2Avu", "btnAddAudio", ".wav", "addAudioFileText", "已添加 1 个音频文件\n",
                "Back-Audio"},
               {"Video2Txt", "btnAddVideo", ".mp4", "addVideoFileText", "已添加 1 个视频文件\n",
                "Back-Video"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.open);
    const std::string ext = page.ext;
    ASSERT_TRUE(session.OpenPage(page.open, page.add)) << session.error();
    ASSERT_TRUE(session.Drive({"click", page.add})) << session.error();
    // The folder, Return at once (before the field may have read it).
    ASSERT_TRUE(session.Drive({"typeenter", plain, "*"})) << session.error();
    ASSERT_TRUE(session.Drive({"listed", "one" + ext, "two" + ext})) << session.error();
    // The prefix the field completes the folder to once it has read it, which names nothing.
    ASSERT_TRUE(session.Drive({"typeenter", shared + "/", shared + "/a"})) << session.error();
    ASSERT_TRUE(session.Drive({"listed", "alpha" + ext, "apple" + ext})) << session.error();
    testsupport::SaveScreenShot(std::string("open_dialog_after_completed_prefix_") + page.add +
                                ".png");
    ASSERT_TRUE(session.Drive({"choose", shared + "/apple" + ext})) << session.error();
    std::string count;
    ASSERT_TRUE(session.Drive({"waittext", page.count}, &count)) << session.error();
    EXPECT_EQ(count, page.counted);
    ASSERT_TRUE(session.Drive({"click", page.back})) << session.error();
  }
  EXPECT_EQ(ReadFileBytes(session.scratch().file("program.log")).find("CRITICAL"),
            std::string::npos);
}

}  // namespace
