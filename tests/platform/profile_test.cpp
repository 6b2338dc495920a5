/*
 * Pins reading, writing and deleting keys in INI files through functions named after the Windows
 * profile calls, on real files in a scratch folder. The read test writes exact bytes and asks for
 * values; the write tests mostly compare the file's bytes afterwards, so line endings, spacing and
 * encoding are part of the expected result. Section and key names match without regard to case,
 * and the write and delete calls answer 0 for a refusal and nonzero for success.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

// gtest builds a new fixture for each test, so none sees another's config.ini, and the file does
// not exist until a test writes it. The order of the fields matters: ini is built from dir, and
// wini from ini.
class Profile : public ::testing::Test {
 protected:
  ScratchFolder dir;
  std::string ini = dir.file("config.ini");
  std::wstring wini = text::FromUtf8(ini);
};

TEST_F(Profile, ReadsFollowTheProfileRules) {
  WriteFileBytes(ini,
                 "; comment\r\n"
                 "[General]\r\n"
                 "SavePath = /home/u/out dir  \r\n"
                 "Quoted=\"  spaced  \"\r\n"
                 "Empty=\r\n"
                 "n1=12abc\r\n"
                 "n2=-3\r\n"
                 "n3=+7x\r\n"
                 "n4=abc\r\n"
                 "n5= 42\r\n"
                 "n6=4294967295\r\n"
                 "n7=0x10\r\n"
                 "  [ main ]  \r\n"
                 "AwareDPI=1\r\n");
  // Blanks around names, values and section titles are dropped, but quotes protect the ones inside
  // them and are themselves removed. A key that is present but empty gives an empty string, not
  // the default.
  struct StringCase {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  } strings[] = {
      {L"general", L"SAVEPATH", L"/home/u/out dir"},
      {L"General", L"Quoted", L"  spaced  "},
      {L"General", L"Empty", L""},
      {L"General", L"Missing", L"def"},
      {L"Nowhere", L"SavePath", L"def"},
      {L"MAIN", L"awaredpi", L"1"},
  };
  for (const auto& c : strings) {
    EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, L"def", wini), c.expected)
        << c.section << "/" << c.key;
  }
  // The number is read from the leading sign and digits and stops at the first other character:
  // "12abc" gives 12 and "0x10" gives 0. Text with no digits, as in n4, gives 0 and not the
  // default of 99. 4294967295 wraps to 32 bits and comes back as -1.
  struct IntCase {
    const wchar_t* key;
    int expected;
  } ints[] = {
      {L"n1", 12},      {L"n2", -3}, {L"n3", 7}, {L"n4", 0},
      {L"n5", 42},      {L"n6", -1}, {L"n7", 0}, {L"Empty", 99},  // present but empty: the default
      {L"Missing", 99},                                           // missing: the default
  };
  for (const auto& c : ints)
    EXPECT_EQ(GetPrivateProfileIntW(L"General", c.key, 99, wini), c.expected) << c.key;
  EXPECT_EQ(GetPrivateProfileIntW(L"General", L"n1", 5, L"/no/such/file.ini"), 5);
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"SavePath", L"def", wini, 5),
            L"/hom");  // cut to size-1
}

TEST_F(Profile, WritingOneKeyKeepsEveryOtherLine) {
  const std::string before =
      "; keep me\r\n"
      "[General]\r\n"
      "CanUpdate=1\r\n"
      "audiolang = 3\r\n"
      "\r\n"
      "[Main]\r\n"
      "AwareDPI=0\r\n";
  WriteFileBytes(ini, before);
  // The line "audiolang = 3" is rewritten as "audiolang=5": the key keeps the file's spelling, not
  // the caller's, and the blanks around the equals sign go.
  ASSERT_NE(WritePrivateProfileStringW(L"GENERAL", L"AudioLang", L"5", wini), 0);
  EXPECT_EQ(ReadFileBytes(ini),
            "; keep me\r\n[General]\r\nCanUpdate=1\r\naudiolang=5\r\n\r\n[Main]\r\nAwareDPI=0\r\n");
  // A new key joins its section after the last non-blank line; a new section goes at the end.
  ASSERT_NE(WritePrivateProfileStringW(L"General", L"Mute", L"1", wini), 0);
  ASSERT_NE(WritePrivateProfileStringW(L"Extra", L"K", L"v", wini), 0);
  EXPECT_EQ(
      ReadFileBytes(ini),
      "; keep "
      "me\r\n[General]\r\nCanUpdate=1\r\naudiolang=5\r\nMute=1\r\n\r\n[Main]\r\nAwareDPI=0\r\n"
      "[Extra]\r\nK=v\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"General", L"AudioLang", 0, wini), 5);
}

TEST_F(Profile, NewFilesAreUtf8AndPrivateAndUtf16FilesStayUtf16) {
  ASSERT_NE(WritePrivateProfileStringW(L"General", L"SavePath", L"/home/\u4e2d\u6587", wini), 0);
  // A file made from nothing gets plain "\n" line ends and no byte order mark, whereas lines added
  // to an existing CRLF file end in "\r\n".
  EXPECT_EQ(ReadFileBytes(ini), "[General]\nSavePath=/home/\xE4\xB8\xAD\xE6\x96\x87\n");
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  // The mask 077 picks the group and other bits, so only the owner may have access.
  EXPECT_EQ(st.st_mode & 077, 0u);

  std::string utf16 = dir.file("oem.ini");
  // The bytes FF FE are the UTF-16LE byte order mark. The write below must keep it and add its
  // line in the same encoding, since UTF-8 bytes in the middle would garble the file.
  WriteFileBytes(utf16, "\xFF\xFE" + text::ToUtf16LE(L"[Partner]\r\nId=68\r\n"));
  std::wstring wutf16 = text::FromUtf8(utf16);
  EXPECT_EQ(GetPrivateProfileIntW(L"Partner", L"Id", 0, wutf16), 68);
  ASSERT_NE(WritePrivateProfileStringW(L"Partner", L"Name", L"\u00e9", wutf16), 0);
  EXPECT_EQ(ReadFileBytes(utf16),
            "\xFF\xFE" + text::ToUtf16LE(L"[Partner]\r\nId=68\r\nName=\u00e9\r\n"));
}

TEST_F(Profile, WritesRefuseBadInputAndMissingFolders) {
  EXPECT_EQ(WritePrivateProfileStringW(L"General", L"", L"x", wini), 0);
  EXPECT_EQ(WritePrivateProfileStringW(L"", L"k", L"x", wini), 0);
  EXPECT_EQ(
      WritePrivateProfileStringW(L"General", L"k", L"x", text::FromUtf8(dir.file("no/dir.ini"))),
      0);
  // A value never spills into a second line.
  ASSERT_NE(WritePrivateProfileStringW(L"General", L"k", L"a\nb=c", wini), 0);
  // The line break was stored as a blank, giving the single line "k=a b=c". So b is no key of its
  // own, and the value of k runs on past the second equals sign.
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"b", L"none", wini), L"none");
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"k", L"", wini), L"a b=c");
}

TEST_F(Profile, DeleteKeyAndSection) {
  WriteFileBytes(ini, "[A]\nx=1\ny=2\n[B]\nz=3\n");
  EXPECT_NE(DeletePrivateProfileKeyW(L"a", L"X", wini), 0);
  EXPECT_NE(DeletePrivateProfileSectionW(L"B", wini), 0);
  EXPECT_EQ(ReadFileBytes(ini), "[A]\ny=2\n");
  // Deleting a key from a file that does not exist counts as success.
  EXPECT_NE(DeletePrivateProfileKeyW(L"A", L"gone", text::FromUtf8(dir.file("none.ini"))), 0);
  EXPECT_EQ(ReadFileBytes(dir.file("none.ini")), "");
}

// Eight threads write 25 keys each to one file, four threads to each of the sections S0 and S1. A
// write has to carry over the lines already there, so two that overlapped from the same starting
// content would lose a key.
TEST_F(Profile, ConcurrentWritersKeepEveryKey) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run; the rest may be captured by
    // reference since the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        WritePrivateProfileStringW(L"S" + std::to_wstring(t % 2),
                                   L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i),
                                   std::to_wstring(i), wini);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 25; ++i) {
      // The default of -1 is never written, so a lost key cannot pass for a stored 0.
      EXPECT_EQ(
          GetPrivateProfileIntW(L"S" + std::to_wstring(t % 2),
                                L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i), -1, wini),
          i);
    }
  }
}

}  // namespace
