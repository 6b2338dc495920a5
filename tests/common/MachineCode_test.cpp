/*
 * Checks how drive serials are unpacked from 16-bit identify words and that the machine code is a
 * stable string of 32 upper-case hex digits. SerialWords builds the input for the serial cases.
 * Stability is tested by repeated calls and by running this same binary again, with an environment
 * variable telling the helper test to print its code for comparison.
 */
#include "common/MachineCode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "platform/process.h"
#include "platform/text.h"

namespace {

// Identify words 10..19 spelling the given 20 characters, two per word, first in the high byte.
std::vector<uint32_t> SerialWords(const std::string& twenty) {
  // Words outside 10..19 stay zero. For "WD" word 10 becomes 0x5744; the casts keep a character
  // above 0x7F from being sign-extended into the high byte.
  std::vector<uint32_t> words(256, 0);
  for (int i = 0; i < 10; ++i)
    words[10 + i] = (static_cast<unsigned char>(twenty[2 * i]) << 8) |
                    static_cast<unsigned char>(twenty[2 * i + 1]);
  return words;
}

TEST(MachineCode, IdentifySerialTakesTheHighByteFirstAndTrimsOnlyTrailingBlanks) {
  struct Case {
    std::string raw;
    std::string serial;
  } cases[] = {
      {"WD-WCC4N1234567ABCDE", "WD-WCC4N1234567ABCDE"},
      {"  S3Z9NB0K123456    ", "  S3Z9NB0K123456"},
      {"                    ", " "},  // the first character always stays
      {std::string("AB\0CDEFGHIJKLMNOPQR", 20), "AB"},
  };
  // In the last case the length of 20 is 19 written characters plus the literal's own terminator,
  // and the serial ends at the embedded null.
  for (const auto& c : cases)
    EXPECT_EQ(IdentifySerialToString(SerialWords(c.raw).data(), 10, 19), c.serial);
  std::vector<uint32_t> words(256, 0);
  words[3] = 0x4142;  // "AB": high byte first
  // "C" and a blank: the blank is trimmed, which leaves "ABC".
  words[4] = 0x4320;
  EXPECT_EQ(IdentifySerialToString(words.data(), 3, 4), "ABC");
}

TEST(MachineCode, CodeIsTheUpperCaseDigestOfProcessorAndDiskAndStable) {
  const std::string cpu = GetCpuIdString();
  EXPECT_TRUE(std::regex_match(cpu, std::regex("[0-9A-F]{32}"))) << cpu;
  const std::wstring code = GetMachineCode();
  EXPECT_TRUE(std::regex_match(text::ToUtf8(code), std::regex("[0-9A-F]{32}")));
  EXPECT_EQ(GetMachineCode(), code);
  EXPECT_EQ(GetDiskSerial(true), GetDiskSerial(true));
}

// Run by the next test in a second process of this program.
TEST(MachineCode, PrintForSecondRun) {
  // In an ordinary run the variable is unset and the helper skips itself.
  if (!std::getenv("MACHINE_CODE_PRINT")) GTEST_SKIP() << "helper of SameCodeInASecondProcess";
  std::printf("code=%s\n", text::ToUtf8(GetMachineCode()).c_str());
}

TEST(MachineCode, SameCodeInASecondProcess) {
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.stderrMode = process::Output::Capture;
  options.timeoutMs = 60000;
  // Set before the run so that the child prints, and removed straight after so that this process
  // does not keep it.
  setenv("MACHINE_CODE_PRINT", "1", 1);
  auto result =
      process::Run({"/proc/self/exe", "--gtest_filter=MachineCode.PrintForSecondRun"}, options);
  unsetenv("MACHINE_CODE_PRINT");
  ASSERT_TRUE(result.ExitedWith(0)) << result.err;
  // The line feed is part of the search, so a longer code that merely starts the same does not
  // pass.
  EXPECT_NE(result.out.find("code=" + text::ToUtf8(GetMachineCode()) + "\n"), std::string::npos)
      << result.out;
}

}  // namespace
