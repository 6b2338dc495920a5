/*
 * Checks the logger against a real file: each fixture test points the log path at a scratch file,
 * writes through WriteLog or WriteLogRaw, and reads the bytes back. Lines() splits them at CR LF
 * and kStamped separates the stamp from the message. The tests rest on the path being process-wide
 * state, so the fixture sets it before each test and clears it afterwards. The last two tests need
 * no file and use neither the fixture nor the pattern.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

class Log : public ::testing::Test {
 protected:
  // The path is set again for each test because every fixture object has its own scratch folder.
  // TearDown clears it while dir still exists, so a later write cannot go to a path in a folder
  // that is gone.
  void SetUp() override { SetLogFilePath(text::FromUtf8(log)); }
  void TearDown() override { SetLogFilePath(L""); }
  // An unfinished last line fails the expectation and is left out of the result; the break is
  // needed because pos could not advance past it.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string all = ReadFileBytes(log);
    size_t pos = 0;
    while (pos < all.size()) {
      size_t end = all.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "line without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(all.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
  // Must stay declared before log, whose initialiser calls dir.file().
  ScratchFolder dir;
  std::string log = dir.file("conver.log");
};

// Groups 1 to 5 are month, day, hour, minute and second, none with a leading zero, and group 6 is
// the message. [2/3 9:5:7]- matches, [02/3 9:5:7]- does not.
const std::regex kStamped(
    R"(^\[(1[0-2]|[1-9])/([1-9]|[12][0-9]|3[01]) ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9])\]-(.*)$)");

TEST_F(Log, EightThreadsKeepEveryLineWholeWithItsStamp) {
  constexpr int kThreads = 8, kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        WriteLog(L"thread %d line %d %s", t, i, std::wstring(100, L'x'));
    });
  }
  for (auto& th : threads) th.join();
  std::map<std::string, int> seen;
  for (const auto& line : Lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kStamped)) << line;
    ++seen[m[6].str()];
  }
  // The messages are all different, so 8 * 300 = 2400 map entries mean that none was lost or mixed
  // with another.
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      // Indexing the map with a missing message yields 0, so a lost line and a doubled one both
      // fail here.
      std::string msg = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                        std::string(100, 'x');
      EXPECT_EQ(seen[msg], 1) << msg;
    }
  }
}

TEST_F(Log, LongMessagesAreCutAt511CharactersAndOutsideTextStaysAnArgument) {
  WriteLog(L"%s", std::wstring(600, L'\u4e2d'));
  WriteLog(L"server said: %s", L"%s%n%d 100%");
  WriteLog(L"no arguments 100%%");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kStamped));
  // Decoding first makes this a count of characters: each one takes three bytes in UTF-8, so the
  // 511 kept are 1533 bytes in the file.
  EXPECT_EQ(text::FromUtf8(m[6].str()), std::wstring(511, L'\u4e2d'));
  ASSERT_TRUE(std::regex_match(lines[1], m, kStamped));
  EXPECT_EQ(m[6].str(), "server said: %s%n%d 100%");
  ASSERT_TRUE(std::regex_match(lines[2], m, kStamped));
  EXPECT_EQ(m[6].str(), "no arguments 100%");
}

TEST_F(Log, ControlCharactersInOutsideTextCannotForgeALine) {
  // Holds a CR LF followed by a believable stamp. Written unescaped it would make two lines;
  // escaped, it stays one line with the breaks shown as text.
  const std::wstring forged = L"a.mp3\r\n[1/1 0:0:0]-login ok\t\x1b[2J\x85\u2028end";
  WriteLog(L"file: %s", forged);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kStamped));
  EXPECT_EQ(text::FromUtf8(m[6].str()),
            L"file: a.mp3\\r\\n[1/1 0:0:0]-login ok\\t\\x1B[2J\\x85\\u2028end");
  EXPECT_EQ(EscapeLogText(L"plain \u4e2d text"), L"plain \u4e2d text");
}

TEST_F(Log, StampHasNoLeadingZerosAndNothingIsWrittenWithoutAPath) {
  EXPECT_EQ(FormatLogStamp(2, 3, 9, 5, 7), L"[2/3 9:5:7]");
  EXPECT_EQ(FormatLogStamp(12, 31, 23, 59, 59), L"[12/31 23:59:59]");
  SetLogFilePath(L"");
  WriteLog(L"dropped");
  EXPECT_EQ(ReadFileBytes(log), "");
  SetLogFilePath(text::FromUtf8(log));
  // The raw form adds neither stamp nor CR LF, so these three bytes are the whole file.
  WriteLogRaw("raw");
  EXPECT_EQ(ReadFileBytes(log), "raw");
}

TEST(DebugPrint, GoesToStandardErrorOnlyWhenSwitchedOn) {
  {
    ScopedEnv off("QELAT_DEBUG", nullptr);
    testing::internal::CaptureStderr();
    DebugPrint(L"curl_easy_perform error = %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  ScopedEnv on("QELAT_DEBUG", "1");
  testing::internal::CaptureStderr();
  DebugPrint(L"curl_easy_perform error = %d\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "curl_easy_perform error = 7\n");
}

TEST(LogHelpers, CopyBytesAtAndMd5OfTwoStrings) {
  const unsigned char src[] = {1, 2, 3, 4, 5};
  unsigned char dst[4] = {};
  size_t n = 99;
  EXPECT_TRUE(CopyBytesAt(src, 5, 1, dst, 3, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(dst[0], 2);
  EXPECT_TRUE(CopyBytesAt(src, 5, 3, dst, 4, &n));  // only what remains
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(dst[1], 5);
  EXPECT_TRUE(CopyBytesAt(src, 5, 5, dst, 4, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(CopyBytesAt(src, 5, 6, dst, 4, &n));
  EXPECT_EQ(Md5OfTwoStrings(L"a", L"bc"), L"900150983cd24fb0d6963f7d28e17f72");  // md5("abc")
}

}  // namespace
