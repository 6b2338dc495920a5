// Which files the audio and video pages take from a choice and from a dropped folder.
#include "app/MediaFileRules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

std::wstring Touch(const ScratchFolder& folder, const std::string& name) {
  WriteFileBytes(folder.file(name), "x");
  return text::FromUtf8(folder.file(name));
}

std::vector<std::wstring> Names(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> names;
  for (const auto& p : paths) names.push_back(p.substr(p.find_last_of(L'/') + 1));
  return names;
}

TEST(MediaFileRules, ExtensionsAreTestedWithoutRegardToCase) {
  const struct {
    const wchar_t* path;
    bool audio;
    bool video;
  } cases[] = {
      {L"/a/talk.MP3", true, false},    {L"/a/talk.wav", true, false},
      {L"/a/x.pcm", true, false},       {L"/a/x.M4a", true, false},
      {L"/a/x.amr", true, false},       {L"/a/clip.mp4", false, true},
      {L"/a/clip.MKV", false, true},    {L"/a/clip.avi", false, true},
      {L"/a/clip.wmv", false, true},    {L"/a/clip.mov", false, true},
      {L"/a/notes.txt", false, false},  {L"/a/mp3", false, false},
      {L"/a.mp3/readme", false, false}, {L"/a/talk.mp3.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAudioFileName(c.path), c.audio) << text::ToUtf8(c.path);
    EXPECT_EQ(IsVideoFileName(c.path), c.video) << text::ToUtf8(c.path);
    EXPECT_EQ(IsMediaFileForPage(c.path, 1), c.audio);
    EXPECT_EQ(IsMediaFileForPage(c.path, 2), c.video);
    EXPECT_FALSE(IsMediaFileForPage(c.path, 3));
  }
}

TEST(MediaFileRules, SevenAudioFilesKeepTheFirstFiveSevenVideosKeepNone) {
  ScratchFolder folder;
  std::vector<std::wstring> audio, video;
  for (int i = 1; i <= 7; ++i) {
    audio.push_back(Touch(folder, "a" + std::to_string(i) + ".mp3"));
    video.push_back(Touch(folder, "v" + std::to_string(i) + ".mp4"));
  }
  const ChosenFiles a = TakeChosenAudioFiles(audio);
  EXPECT_TRUE(a.overLimit);
  EXPECT_EQ(a.files, std::vector<std::wstring>(audio.begin(), audio.begin() + 5));

  const ChosenFiles v = TakeChosenVideoFiles(video);
  EXPECT_TRUE(v.overLimit);
  EXPECT_TRUE(v.files.empty());

  // Five videos are all taken.
  const ChosenFiles five =
      TakeChosenVideoFiles(std::vector<std::wstring>(video.begin(), video.begin() + 5));
  EXPECT_FALSE(five.overLimit);
  EXPECT_EQ(five.files.size(), 5u);
}

TEST(MediaFileRules, ChoiceSkipsFoldersAndOtherTypesAndCountsOnlyTakenFiles) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.file("dir.mp3"));
  std::vector<std::wstring> chosen = {text::FromUtf8(folder.file("dir.mp3")),
                                      Touch(folder, "n.txt")};
  for (int i = 1; i <= 5; ++i) chosen.push_back(Touch(folder, "a" + std::to_string(i) + ".wav"));
  const ChosenFiles a = TakeChosenAudioFiles(chosen);
  EXPECT_TRUE(a.overLimit);  // seven paths were chosen
  EXPECT_EQ(Names(a.files),
            (std::vector<std::wstring>{L"a1.wav", L"a2.wav", L"a3.wav", L"a4.wav", L"a5.wav"}));

  // Only files of the wrong type: nothing taken, no limit.
  const ChosenFiles none = TakeChosenAudioFiles({Touch(folder, "clip.mp4")});
  EXPECT_FALSE(none.overLimit);
  EXPECT_TRUE(none.files.empty());
}

TEST(MediaFileRules, DroppedFolderAddsItsFirstLevelWithoutLimitOrEmptying) {
  ScratchFolder folder;
  for (int i = 1; i <= 7; ++i) Touch(folder, "t" + std::to_string(i) + ".mp3");
  Touch(folder, "clip.mp4");
  Touch(folder, "readme.txt");
  std::filesystem::create_directories(folder.file("sub"));
  WriteFileBytes(folder.file("sub/deep.mp3"), "x");
  std::filesystem::create_directories(folder.file("folder.mp3"));

  std::vector<std::wstring> files = {L"/earlier/keep.wav"};
  ASSERT_TRUE(AppendFolderMedia(folder.wpath(), 1, files));
  EXPECT_EQ(Names(files), (std::vector<std::wstring>{L"keep.wav", L"t1.mp3", L"t2.mp3", L"t3.mp3",
                                                     L"t4.mp3", L"t5.mp3", L"t6.mp3", L"t7.mp3"}));
  EXPECT_EQ(files[1], text::FromUtf8(folder.file("t1.mp3")));

  std::vector<std::wstring> videos;
  ASSERT_TRUE(AppendFolderMedia(folder.wpath() + L"/", 2, videos));
  EXPECT_EQ(videos, (std::vector<std::wstring>{text::FromUtf8(folder.file("clip.mp4"))}));

  std::vector<std::wstring> other;
  EXPECT_TRUE(AppendFolderMedia(folder.wpath(), 3, other));
  EXPECT_TRUE(other.empty());
  EXPECT_FALSE(AppendFolderMedia(folder.wpath() + L"/missing", 1, other));
}

}  // namespace

// Only regular files are media: a named pipe or a link to a device is left out and reported,
// whether chosen or found in a dropped folder; a link to a regular file is taken.
TEST(MediaFileRules, OnlyRegularFilesAreTaken) {
  ScratchFolder folder;
  const std::wstring good = Touch(folder, "good.mp3");
  ASSERT_EQ(mkfifo(folder.file("pipe.mp3").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder.file("zero.mp3"));
  std::filesystem::create_symlink(folder.file("good.mp3"), folder.file("link.mp3"));
  ASSERT_EQ(mkfifo(folder.file("pipe.mp4").c_str(), 0600), 0);

  const ChosenFiles audio = TakeChosenAudioFiles(
      {text::FromUtf8(folder.file("pipe.mp3")), text::FromUtf8(folder.file("zero.mp3")), good});
  EXPECT_TRUE(audio.refused);
  EXPECT_EQ(audio.files, std::vector<std::wstring>{good});
  EXPECT_FALSE(TakeChosenAudioFiles({good}).refused);

  const ChosenFiles video = TakeChosenVideoFiles({text::FromUtf8(folder.file("pipe.mp4"))});
  EXPECT_TRUE(video.refused);
  EXPECT_TRUE(video.files.empty());

  std::vector<std::wstring> files;
  bool refused = false;
  ASSERT_TRUE(AppendFolderMedia(folder.wpath(), 1, files, &refused));
  EXPECT_TRUE(refused);
  EXPECT_EQ(Names(files), (std::vector<std::wstring>{L"good.mp3", L"link.mp3"}));
}
