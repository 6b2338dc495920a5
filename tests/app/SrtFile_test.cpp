// SRT files: the exact bytes, the suggested name, and saving whole or not at all.
#include "app/SrtFile.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

// Sorted because readdir gives no fixed order. The tests compare the full list, so a temporary
// file left behind by a save would show. A folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Times are in units of 100 ns: 10050000 is 1.005 s, and 36610000000 is 3661 s, which is 01:01:01.
std::vector<SrtEntry> TwoEntries() {
  return {SrtEntry(1, 10050000, 25000000, L"你好"),
          SrtEntry(2, 36610000000, 36612340000, L"World")};
}

TEST(SrtFile, TwoEntriesGiveTwoFourLineRecords) {
  // The text is UTF-8 without a byte order mark, lines end in a bare line feed, and a blank line
  // closes each record, the last one too.
  EXPECT_EQ(SrtFileBytes(TwoEntries()),
            "1\n00:00:01,005 --> 00:00:02,500\n\xE4\xBD\xA0\xE5\xA5\xBD\n\n"
            "2\n01:01:01,000 --> 01:01:01,234\nWorld\n\n");
  EXPECT_EQ(SrtFileBytes({}), "");
}

TEST(SrtFile, SuggestedNameIsTheMediaTitleWithSrtAndFitsTheNameLimit) {
  EXPECT_EQ(SuggestedSrtName(L"/media/talks/meeting.notes.mp3"), L"meeting.notes.srt");
  EXPECT_EQ(SuggestedSrtName(L"/media/noext"), L"noext.srt");
  const std::wstring longTitle(200, L'语');  // 600 UTF-8 bytes
  const std::wstring name = SuggestedSrtName(L"/m/" + longTitle + L".wav");
  // The ending ".srt" takes 4 of the 255 bytes and leaves 251, room for 83 whole characters of 3
  // bytes (249). The name has 253 bytes; no character is cut in two.
  EXPECT_LE(text::ToUtf8(name).size(), 255u);
  EXPECT_EQ(name, std::wstring(83, L'语') + L".srt");
}

// Only the folder has to exist, not the media file. The output folder is returned unchecked: out
// is never created here.
TEST(SrtFile, SaveDialogStartsInTheMediaFolderElseTheOutputFolder) {
  ScratchFolder dir;
  const std::wstring root = dir.wpath();
  ASSERT_EQ(::mkdir(dir.file("media").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0700), 0);
  WriteFileBytes(dir.file("media/file"), "");
  const std::wstring data = root + L"/data", out = root + L"/out";
  const struct {
    std::wstring media, folder;
  } cases[] = {
      {root + L"/media/talk.mp3", root + L"/media"},
      {root + L"/media/no such file.mp3", root + L"/media"},
      {data + L"/record.wav", out},        // the recording
      {root + L"/gone/talk.mp3", out},     // its folder was removed
      {root + L"/media/file/x.wav", out},  // not a folder
      {L"record.wav", out},                // no folder at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(SrtSaveFolder(c.media, data, out), c.folder) << text::ToUtf8(c.media);
  // For a file directly under the root the folder is "/", not the empty text before the last
  // slash.
  EXPECT_EQ(SrtSaveFolder(L"/talk.mp3", data, out), L"/");
}

TEST(SrtFile, SavingReplacesTheFileWholeAndKeepsItsPermissions) {
  ScratchFolder dir;
  const std::string path = dir.file("out.srt");
  WriteFileBytes(path, "old contents that are longer than the new ones............\n");
  // 0640 differs from 0600 and from the 0644 a new file gets under a umask of 022, so the mode
  // check below shows that it was carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(WriteSrtEntries(text::FromUtf8(path), TwoEntries()), 0);
  EXPECT_EQ(ReadFileBytes(path), SrtFileBytes(TwoEntries()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.srt"});

  // A folder that is not there, or a folder in place of the file: an error, nothing made.
  EXPECT_EQ(WriteSrtEntries(text::FromUtf8(dir.file("missing/out.srt")), TwoEntries()), ENOENT);
  ASSERT_EQ(::mkdir(dir.file("taken.srt").c_str(), 0700), 0);
  EXPECT_NE(WriteSrtEntries(text::FromUtf8(dir.file("taken.srt")), TwoEntries()), 0);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out.srt", "taken.srt"}));
}

TEST(SrtFile, AWriteTheDiskRefusesFailsAndLeavesNoPartialFile) {
  ScratchFolder dir;
  const std::string path = dir.file("talk.srt");
  WriteFileBytes(path, "kept\n");
  std::vector<SrtEntry> many;
  // Each record takes at least 38 bytes, so the file would pass 19,000 bytes, far beyond the limit
  // of 1000 set below.
  for (int i = 1; i <= 500; ++i) many.emplace_back(i, i * 10000000LL, i * 10000000LL + 5, L"word");

  // The file-size limit stands in for a full disk: writes past it fail as on a full device.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; while it is ignored, the write fails with EFBIG instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = WriteSrtEntries(text::FromUtf8(path), many);
  // The limit covers every file this process writes, so it is lifted before any check can report.
  // It goes first, then the handler, so that no write meets the small limit with the signal
  // active.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFileBytes(path), "kept\n");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"talk.srt"});
  // A new name that fails leaves nothing at all.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  signal(SIGXFSZ, SIG_IGN);
  const int error2 = WriteSrtEntries(text::FromUtf8(dir.file("new.srt")), many);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error2, EFBIG);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"talk.srt"});
}

}  // namespace
