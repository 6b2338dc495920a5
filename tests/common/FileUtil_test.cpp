/*
 * Checks the file helpers on real files in a scratch folder: title cutting, sizes and their texts,
 * free names and folder clearing. Each test that touches the disk creates its own TempDir, so the
 * tests share no state and can run in any order. Tables of cases cover the pure text functions,
 * and the disk tests concentrate on odd entries such as sparse files, named pipes and symbolic
 * links.
 */
#include "common/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "common/support/TestServer.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using common_test::TempDir;

namespace {

// Creates or overwrites the file but not its folder, which must already exist.
void Touch(const fs::path& p, const std::string& data = "x") {
  std::ofstream(p, std::ios::binary) << data;
}
std::wstring W(const fs::path& p) { return text::FromUtf8(p.string()); }

// A dot at the very start of the name is not an extension, so ".txt" stays whole, and of several
// extensions only the last is cut. With keepFolder the last dot is searched in the whole path, so
// "/home/u/a.b/file" becomes "/home/u/a".
TEST(FileUtil, FileTitleCutsTheLastExtensionButNotALeadingDot) {
  struct Case {
    const wchar_t* path;
    bool keepFolder;
    const wchar_t* title;
  } cases[] = {
      {L"a.txt", false, L"a"},
      {L"a.", false, L"a"},
      {L".txt", false, L".txt"},
      {L"abc", false, L"abc"},
      {L"x.tar.gz", false, L"x.tar"},
      {L"/home/u/a.b/file", false, L"file"},
      {L"/home/u/a.b/file", true, L"/home/u/a"},
      {L"/home/u/song.mp3", true, L"/home/u/song"},
      {L"/home/u/song.mp3", false, L"song"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileTitleNoExt(c.path, c.keepFolder), c.title) << c.path;
}

TEST(FileUtil, FileSizeIs64BitAndZeroWhenUnreadable) {
  TempDir dir;
  const fs::path big = dir.path() / "big.bin";
  Touch(big, "");
  fs::resize_file(big, (uint64_t{4} << 30) + 5);  // sparse: takes no disk space
  // A size held in 32 bits would come out as 5 here.
  EXPECT_EQ(GetFileSizeBytes(W(big)), (uint64_t{4} << 30) + 5);
  Touch(dir.path() / "three", "abc");
  EXPECT_EQ(GetFileSizeBytes(W(dir.path() / "three")), 3u);
  EXPECT_EQ(GetFileSizeBytes(W(dir.path() / "missing")), 0u);
  // A folder gives 0 just like a missing or an empty file, so a caller cannot tell these apart by
  // the size.
  EXPECT_EQ(GetFileSizeBytes(W(dir.path())), 0u);
  // A named pipe dropped as a media file: measured at once, as no file, instead of blocking
  // until some writer opens it (which here never comes: the bound only ends a failing test).
  const fs::path pipe = dir.path() / "pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Measured on another thread so that the wait can be bounded; a direct call that blocked would
  // hang the whole test program.
  auto size = std::async(std::launch::async, [&] { return GetFileSizeBytes(W(pipe)); });
  if (size.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
    // Opening the pipe for writing lets the blocked open return. This is needed because the
    // destructor of a future from std::async waits for its task, so failing without it would hang.
    std::ofstream(pipe) << "";  // release the blocked reader before failing
    FAIL() << "GetFileSizeBytes blocked on a named pipe";
  }
  EXPECT_EQ(size.get(), 0u);
}

// Sizes below 1024 use the caller's text with a whole number, then K and M follow with two
// decimals. M is the largest unit, so 5 GiB prints as 5120.00 M.
TEST(FileUtil, SizeTextThresholds) {
  struct Case {
    uint64_t size;
    const wchar_t* text;
  } cases[] = {
      {0, L""},
      {1, L"1 Bytes"},
      {1023, L"1023 Bytes"},
      {1024, L"1.00 K"},
      {1048575, L"1024.00 K"},  // the single-precision quotient 1023.999 rounds up in print
      {1048576, L"1.00 M"},
      {uint64_t{5} << 30, L"5120.00 M"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.size, L"%d Bytes"), c.text) << c.size;
  // "%s" does not fit a number, so the text is returned as it stands and is not passed to the
  // formatter, where a mismatched argument would be undefined behaviour.
  EXPECT_EQ(FormatSizeText(12, L"%s Bytes"), L"%s Bytes")
      << "a mismatched language text prints literally";
}

TEST(FileUtil, FormatFileSizeIsEmptyForMissingAndEmptyFiles) {
  TempDir dir;
  Touch(dir.path() / "empty", "");
  Touch(dir.path() / "two-k", std::string(2048, 'x'));
  EXPECT_EQ(FormatFileSize(W(dir.path() / "empty")), L"");
  EXPECT_EQ(FormatFileSize(W(dir.path() / "missing")), L"");
  EXPECT_EQ(FormatFileSize(W(dir.path() / "two-k")), L"2.00 K");
}

TEST(FileUtil, UniqueFileNameCountsUpPastTakenNames) {
  TempDir dir;
  const std::wstring folder = W(dir.path());
  EXPECT_EQ(MakeUniqueFileName(folder, L"a.txt"), folder + L"/a.txt");
  Touch(dir.path() / "a.txt");
  Touch(dir.path() / "a(1).txt");
  EXPECT_EQ(MakeUniqueFileName(folder, L"a.txt"), folder + L"/a(2).txt");
  // The given extension replaces the one in the name before the search. "a.mp3" is therefore tried
  // as "a.txt", which is taken, as is "a(1).txt", and the result is "a(2).txt".
  EXPECT_EQ(MakeUniqueFileName(folder, L"a.mp3", L".txt"), folder + L"/a(2).txt");
  EXPECT_EQ(MakeUniqueFileName(folder, L"a", L""), folder + L"/a");
  fs::create_symlink(dir.path() / "nowhere",
                     dir.path() / "b.srt");  // a dangling link still takes the name
  EXPECT_EQ(MakeUniqueFileName(folder, L"b.srt"), folder + L"/b(1).srt");
}

TEST(FileUtil, DeleteFolderFilesFiltersByExtensionAlsoInSubfolders) {
  TempDir dir;
  const fs::path work = dir.path() / "splitAudio";
  fs::create_directories(work / "sub");
  Touch(work / "x.PCM");
  Touch(work / "y.wav");
  Touch(work / "sub" / "z.wav");
  Touch(work / "sub" / "w.pcm");
  // The filter ignores case, so ".pcm" also removes "x.PCM". With the last argument false the
  // folder itself and its subfolders stay.
  EXPECT_TRUE(DeleteFolderFiles(W(work), L".pcm", false));
  EXPECT_FALSE(fs::exists(work / "x.PCM"));
  EXPECT_FALSE(fs::exists(work / "sub" / "w.pcm"));
  EXPECT_TRUE(fs::exists(work / "y.wav"));
  EXPECT_TRUE(fs::exists(work / "sub" / "z.wav"));

  // An empty filter matches whatever the folder holds, and true removes the folder as well. The
  // calls after this one find no folder, or get no path, and report false.
  EXPECT_TRUE(DeleteFolderFiles(W(work), L"", true));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(DeleteFolderFiles(W(work), L"", false));
  EXPECT_FALSE(DeleteFolderFiles(L"", L"", false));
}

TEST(FileUtil, DeleteFolderFilesNeverFollowsALinkOutOfTheFolder) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  const fs::path work = dir.path() / "work";
  fs::create_directories(outside);
  fs::create_directories(work);
  Touch(outside / "keep.pcm");
  Touch(outside / "keep.txt");
  Touch(work / "gone.pcm");
  fs::create_directory_symlink(outside, work / "link-to-outside");
  fs::create_symlink(outside / "keep.txt", work / "file-link.txt");

  // The strongest form of the call is used, without a filter and with the folder itself removed. A
  // walk that followed the directory link would delete the files in "outside", which is why their
  // survival is checked one by one.
  EXPECT_TRUE(DeleteFolderFiles(W(work), L"", true));
  EXPECT_TRUE(fs::exists(outside / "keep.pcm"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(fs::exists(work)) << "the links themselves are removed";
}

}  // namespace
