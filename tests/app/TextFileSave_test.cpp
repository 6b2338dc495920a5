// Saving a text file whole or not at all, and the letter test.
#include "app/TextFileSave.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "common/Log.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

class TextFileSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLog_ = GetLogFilePath();
    SetLogFilePath(log_.wpath() + L"/conver.log");
  }
  void TearDown() override { SetLogFilePath(savedLog_); }

  std::wstring Path(const std::string& name) { return text::FromUtf8(dir_.file(name)); }
  std::string Log() { return ReadFileBytes(log_.file("conver.log")); }
  // The folder's entries (a temporary file left behind would show here).
  std::vector<std::string> Entries() {
    // The order of a directory_iterator is unspecified; the callers compare against a single name.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  // The log goes to a folder of its own, so that it does not turn up in Entries().
  ScratchFolder dir_, log_;
  std::wstring savedLog_;
};

TEST_F(TextFileSaveTest, WritesByteOrderMarkAndUtf16LittleEndian) {
  // The lengths are given because the bytes contain zeros, at which a plain literal would end.
  // U+1F600 becomes 0xD83D 0xDE00, stored low byte first as 3D D8 00 DE; with the mark, A and the
  // two line-end characters that makes 12 bytes. The literal is split after \xFE because the A
  // would be read as a further hex digit.
  const struct {
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {L"", std::string("\xFF\xFE", 2)},
      // A character outside the BMP becomes a surrogate pair; line ends stay as they are.
      {L"A\U0001F600\r\n", std::string("\xFF\xFE"
                                       "A\0"
                                       "\x3D\xD8\x00\xDE"
                                       "\r\0\n\0",
                                       12)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SaveTextToFile(Path("out.txt"), c.text));
    EXPECT_EQ(ReadFileBytes(dir_.file("out.txt")), c.bytes);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(Log(), "");
}

TEST_F(TextFileSaveTest, ReplacesAnOldFileKeepingItsPermissions) {
  WriteFileBytes(dir_.file("out.txt"), "a much longer old text than the new one");
  ASSERT_EQ(chmod(dir_.file("out.txt").c_str(), 0600), 0);
  ASSERT_TRUE(SaveTextToFile(Path("out.txt"), L"new"));
  EXPECT_EQ(ReadFileBytes(dir_.file("out.txt")), std::string("\xFF\xFEn\0e\0w\0", 8));
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("out.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Through a symbolic link the file it names is replaced; the link stays.
  ASSERT_EQ(symlink("out.txt", dir_.file("link.txt").c_str()), 0);
  // Moving a new file onto the link's own name would replace the link, so the save has to work on
  // the path the link resolves to.
  ASSERT_TRUE(SaveTextToFile(Path("link.txt"), L"via"));
  EXPECT_EQ(ReadFileBytes(dir_.file("out.txt")), std::string("\xFF\xFEv\0i\0a\0", 8));
  struct stat link {};
  ASSERT_EQ(lstat(dir_.file("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST_F(TextFileSaveTest, UnwritablePathGivesFalseAndALogLine) {
  WriteFileBytes(dir_.file("plain"), "x");
  // The folder is absent in the first case, and in the second a plain file stands where a folder
  // is needed. The empty name yields the scratch folder itself, which cannot be written as a file.
  const struct {
    std::string name;
    int err;
  } cases[] = {{"missing/out.txt", ENOENT}, {"plain/out.txt", ENOTDIR}, {"", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows over the cases, so only the part added by this call is searched.
    const std::string before = Log();
    EXPECT_FALSE(SaveTextToFile(Path(c.name), L"text"));
    EXPECT_NE(Log().substr(before.size()).find("-SaveTextToFile fail,err=" + std::to_string(c.err)),
              std::string::npos)
        << Log();
  }
  EXPECT_EQ(ReadFileBytes(dir_.file("plain")), "x");
}

TEST_F(TextFileSaveTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  WriteFileBytes(dir_.file("out.txt"), "old contents");
  // The process may write no file past 64 bytes: the save's write fails part-way.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 500 characters give 2 + 1000 bytes, well past the 64 allowed.
  const bool saved_ok = SaveTextToFile(Path("out.txt"), std::wstring(500, L'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadFileBytes(dir_.file("out.txt")), "old contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_NE(Log().find("SaveTextToFile fail,err=" + std::to_string(EFBIG)), std::string::npos);
}

// The signs @ [ ` { sit directly beside A-Z and a-z in ASCII, which catches a range that is one
// too wide. Full-width and accented letters do not count; one Latin letter anywhere in the text is
// enough.
TEST(ContainsAsciiLetter, OnlyLatinLettersCount) {
  const struct {
    std::wstring text;
    bool letter;
  } cases[] = {
      {L"", false},       {L"0123 ,.!", false}, {L"@[`{", false}, {L"中文", false},
      {L"\uFF45", false}, {L"\u00E9", false},   {L"a", true},     {L"Z", true},
      {L"中文x", true},   {L"12A", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContainsAsciiLetter(c.text), c.letter) << text::ToUtf8(c.text);
}

}  // namespace
