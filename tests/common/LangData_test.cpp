/*
 * Exercises the language data from source text to lookup. The fixture points g_programFolder at a
 * scratch folder, the packer writes a scrambled compound file there, and the lookups read it back
 * by stream and key. Some tests skip the packer and write hand-scrambled bytes, so that the packer
 * and the reader cannot share a mistake unnoticed. Others cover missing, cut or oversized data,
 * concurrent lookups, service keys and the packing tool run as a separate process. Because the
 * program folder is a global, it must be set before a lookup and restored afterwards.
 */
#include "common/LangData.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/ServiceKeys.h"
#include "platform/text.h"
#include "res/langpack/LangPack.h"
#include "support/ScratchFolder.h"

namespace {

// Points the program folder at a scratch folder holding language/cn.dat for the test.
class LangDataTest : public testing::Test {
 protected:
  void SetUp() override {
    savedProgramFolder_ = g_programFolder;
    g_programFolder = folder_.wpath();
    ::mkdir(folder_.file("language").c_str(), 0755);
  }
  void TearDown() override { g_programFolder = savedProgramFolder_; }

  // The path GetLangText and GetLangMessage are expected to reach through g_programFolder;
  // functions that take a path are given the same file through LangFileW.
  std::string LangFile() const { return folder_.file("language/cn.dat"); }
  std::wstring LangFileW() const { return text::FromUtf8(LangFile()); }

  // Replaces the language file with the packed form of the source. A failed ASSERT here leaves
  // only this helper, so the calling test still runs on.
  void Pack(const std::string& source) {
    langpack::Streams streams;
    std::string error;
    ASSERT_TRUE(langpack::ParseSource(source, streams, error)) << error;
    ASSERT_TRUE(langpack::PackLanguageFile(LangFile(), streams, GetLangScrambleKey(), false, error))
        << error;
  }

  // A file whose one stream holds exactly these (already scrambled) bytes.
  void WriteRawStream(const std::string& bytes, const std::string& stream = "Text") {
    std::string error;
    ASSERT_TRUE(langpack::WriteCompoundFile(LangFile(), {{stream, bytes}}, error)) << error;
  }

  ScratchFolder folder_;
  std::wstring savedProgramFolder_;
};

// Writes each unit low byte first whatever the host's byte order: u"A=" becomes 41 00 3D 00.
std::string Utf16(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// Scrambles the first word only, written out by hand (independent of the code under test).
std::string ScrambleFirstWord(std::string bytes) {
  // The key is 16 bits wide and covers only the first half of a 4-byte word, which is one UTF-16
  // unit; bytes 2 and 3 stay plain. The input must hold at least two bytes.
  uint16_t key = GetLangScrambleKey();
  bytes[0] = static_cast<char>(bytes[0] ^ (key & 0xFF));
  bytes[1] = static_cast<char>(bytes[1] ^ (key >> 8));
  return bytes;
}

}  // namespace

TEST_F(LangDataTest, PackedFileRoundTrips) {
  const std::string longValue(300, 'x');
  Pack(
      "# comment\n"
      "[Text]\n"
      "Dup=first\n"
      "Dup=second\n"
      "Eq=a=b==c\n"
      "Name=exact case\n"
      "Long=" +
      longValue +
      "\n"
      "Chinese=转换失败：%s\n"
      "Escaped=line one\\nline two\\\\\n"
      "Empty=\n"
      "[Message]\n"
      "Title=提示\n"
      "Dup=message stream\n");

  // Of two entries with the same key the first wins, and a key ends at the first "=", so later
  // ones belong to the value.
  EXPECT_EQ(GetLangText(L"Dup"), L"first");
  EXPECT_EQ(GetLangText(L"Eq"), L"a=b==c");
  EXPECT_EQ(GetLangText(L"Name"), L"exact case");
  // Keys are case-sensitive, and a missing key reads as empty text.
  EXPECT_EQ(GetLangText(L"name"), L"");
  EXPECT_EQ(GetLangText(L"Chinese"), L"转换失败：%s");
  EXPECT_EQ(GetLangText(L"Escaped"), L"line one\nline two\\");
  EXPECT_EQ(GetLangText(L"Title"), L"");  // other stream
  EXPECT_EQ(GetLangMessage(L"Title"), L"提示");
  EXPECT_EQ(GetLangMessage(L"Dup"), L"message stream");

  // 259-character cut of the 260-character buffers; the long form keeps everything.
  EXPECT_EQ(GetLangText(L"Long"), std::wstring(259, L'x'));
  EXPECT_EQ(ReadLangStringLong(L"Text", L"Long", L"", LangFileW()), std::wstring(300, L'x'));

  wchar_t buffer[20];
  // Filling the buffer with question marks makes a missing terminator visible, since the
  // comparisons below read up to the first NUL.
  std::fill(std::begin(buffer), std::end(buffer), L'?');
  // The size counts the terminator: 20 leaves room for 19 characters, and a cut value still counts
  // as found.
  EXPECT_TRUE(ReadLangString(L"Text", L"Long", L"default", buffer, 20, LangFileW().c_str()));
  EXPECT_EQ(std::wstring(buffer), std::wstring(19, L'x'));
  // An entry with an empty value is found, so the default must not take its place.
  EXPECT_TRUE(ReadLangString(L"Text", L"Empty", L"default", buffer, 20, LangFileW().c_str()));
  EXPECT_EQ(std::wstring(buffer), L"");
  // The default is cut by the same rule: size 5 leaves "defa" and the terminator.
  EXPECT_FALSE(ReadLangString(L"Text", L"name", L"default", buffer, 5, LangFileW().c_str()));
  EXPECT_EQ(std::wstring(buffer), L"defa");

  // Starts as true so that the check below proves the lookup itself cleared it.
  bool found = true;
  EXPECT_EQ(LookupLangString(L"Message", L"Missing", L"fallback", LangFileW(), 260, &found),
            L"fallback");
  EXPECT_FALSE(found);
}

TEST_F(LangDataTest, MissingFileStreamOrKeyGivesTheDefault) {
  wchar_t buffer[32] = {};
  EXPECT_FALSE(ReadLangString(L"Text", L"Key", L"default", buffer, 32, L"/nonexistent/cn.dat"));
  EXPECT_EQ(std::wstring(buffer), L"default");
  EXPECT_EQ(GetLangText(L"Key"), L"");  // no language/cn.dat yet
  EXPECT_EQ(GetLangBase64Value(L"SK2"), "");

  Pack("[Text]\nKey=value\n");
  EXPECT_EQ(GetLangText(L"Key"), L"value");
  EXPECT_FALSE(ReadLangString(L"Message", L"Key", L"default", buffer, 32, LangFileW().c_str()));
  EXPECT_EQ(std::wstring(buffer), L"default");
  // A null default acts as empty text; the buffer still held "default" from the call before, so it
  // must have been overwritten.
  EXPECT_FALSE(ReadLangString(L"Text", L"Other", nullptr, buffer, 32, LangFileW().c_str()));
  EXPECT_EQ(std::wstring(buffer), L"");
  EXPECT_FALSE(ReadLangString(L"Text", nullptr, L"default", buffer, 32, LangFileW().c_str()));

  // The same key was found a moment ago, so this also shows that the lookup goes by the file as it
  // is now.
  WriteFileBytes(LangFile(), "not a compound file at all");
  EXPECT_EQ(GetLangText(L"Key"), L"");

  // The folder named without a file name (the path of an unknown code page).
  EXPECT_FALSE(ReadLangString(L"Text", L"Key", L"d", buffer, 32, folder_.wpath().c_str()));
}

// Only whole words before the last byte are scrambled: 4 bytes none, 6 and 8 bytes the first.
TEST_F(LangDataTest, ScrambleBoundaries) {
  struct Case {
    std::u16string entry;
    bool scrambleFirstWord;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {u"A=", false, L"A", L""},       // 4 bytes: stored plain
      {u"A=B", true, L"A", L"B"},      // 6 bytes: first word, trailing half word plain
      {u"AB=C", true, L"AB", L"C"},    // 8 bytes: first word, last word plain
      {u"AB=CD", true, L"AB", L"CD"},  // 10 bytes: words 0 and 1
  };
  for (const auto& c : cases) {
    std::string bytes = Utf16(c.entry);
    if (c.scrambleFirstWord) bytes = ScrambleFirstWord(bytes);
    // Ten bytes hold words at 0 and 4, both complete before the last byte, so the unit at bytes 4
    // and 5 is scrambled too.
    if (bytes.size() == 10) {  // second word as well
      uint16_t key = GetLangScrambleKey();
      bytes[4] = static_cast<char>(bytes[4] ^ (key & 0xFF));
      bytes[5] = static_cast<char>(bytes[5] ^ (key >> 8));
    }
    WriteRawStream(bytes);
    wchar_t buffer[16] = {};
    EXPECT_TRUE(ReadLangString(L"Text", c.key, L"default", buffer, 16, LangFileW().c_str()))
        << bytes.size() << " bytes";
    EXPECT_EQ(std::wstring(buffer), c.value);
  }

  uint8_t raw[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // For a non-zero count the result is (count - 1) / 4 rounded down: 8 gives 1 and 9 gives 2. Zero
  // is listed because that subtraction would wrap around for an unsigned size.
  const std::pair<size_t, int> counts[] = {{0, 0}, {4, 0}, {5, 1}, {6, 1}, {8, 1}, {9, 2}};
  // Each call changes the same array again, which does no harm because only the returned number of
  // words is checked here.
  for (auto [count, changed] : counts) EXPECT_EQ(UnscrambleLangData(raw, count), changed) << count;
  // XOR over zeros leaves the key itself, so the result shows which bytes are touched: the first
  // two, and none of the final word.
  uint8_t eight[8] = {};
  UnscrambleLangData(eight, 8);
  uint16_t key = GetLangScrambleKey();
  const uint8_t expected[8] = {uint8_t(key & 0xFF), uint8_t(key >> 8), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(eight, expected, 8), 0);
}

TEST_F(LangDataTest, OddLengthsAndLeadingNul) {
  // 7 bytes: the NUL goes at byte 6, so the stray last byte is ignored.
  WriteRawStream(ScrambleFirstWord(Utf16(u"A=B") + "\x41"));
  EXPECT_EQ(GetLangText(L"A"), L"B");
  // A stream that begins with an empty entry holds nothing.
  WriteRawStream(ScrambleFirstWord(Utf16(std::u16string(u"\0A=B\0", 5))));
  EXPECT_EQ(GetLangText(L"A"), L"");
  // Entries without "=" are skipped.
  Pack("[Text]\nNoEqualsHere=x\n");
  WriteRawStream([] {
    std::string bytes = Utf16(std::u16string(u"skip me\0K=V\0", 12));
    // Applies the scramble rule to a whole stream: 12 units are 24 bytes, so words 0 to 4 are
    // changed and the last one, at byte 20, stays plain.
    for (size_t i = 0; 4 * i + 4 < bytes.size(); ++i) {
      uint16_t key = GetLangScrambleKey();
      bytes[4 * i] = static_cast<char>(bytes[4 * i] ^ (key & 0xFF));
      bytes[4 * i + 1] = static_cast<char>(bytes[4 * i + 1] ^ (key >> 8));
    }
    return bytes;
  }());
  EXPECT_EQ(GetLangText(L"K"), L"V");
}

// Streams beyond the old 128 KiB buffer are read whole; beyond the 16 MiB cap they are refused.
TEST_F(LangDataTest, LargeStreams) {
  std::string source = "[Text]\n";
  for (int i = 0; i < 4000; ++i)
    source += "Filler" + std::to_string(i) + "=" + std::string(20, 'f') + "\n";
  // Placed after all the filler, so a read that stops early cannot find it.
  source += "Last=found at the end\n";
  Pack(source);
  struct stat st {};
  ASSERT_EQ(::stat(LangFile().c_str(), &st), 0);
  // Guards the test's premise: if the packed file were 128 KiB or smaller, the lookup below would
  // prove nothing about long streams.
  EXPECT_GT(st.st_size, 131072);
  EXPECT_EQ(GetLangText(L"Last"), L"found at the end");

  std::string huge = Utf16(u"Key=value") + std::string(2, '\0');
  huge.resize(kMaxLangStreamBytes + 2, '\0');
  WriteRawStream(huge);
  EXPECT_EQ(GetLangText(L"Key"), L"");
}

// Four threads read both streams of one file at once. They only count mismatches, and the count is
// checked after all have been joined.
TEST_F(LangDataTest, ConcurrentLookupsAgree) {
  Pack("[Text]\nA=alpha\nB=beta\n[Message]\nTitle=提示\n");
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (GetLangText(L"B") != L"beta" || GetLangMessage(L"Title") != L"提示") ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(LangDataTest, ServiceKeysLoadBase64Values) {
  // Holds a zero byte and bytes above 0x7F, so the decoded key must keep its full length of 5 and
  // not be treated as a C string.
  const std::string signKey("\x01\x02\xff\x00\x7f", 5);
  Pack("[Text]\nAAI=" + Base64Encode(std::string_view("app-id")) +
       "\nMYSK=" + Base64Encode(signKey) + "\nSK2=" + Base64Encode(std::string_view("speech key")) +
       "\nSK=plain signing text\n");
  // The packed data has no entry for this key, so the old value must be cleared by the load.
  g_speechApiKey = "stale";
  LoadServiceKeys();
  EXPECT_EQ(g_speechAppId.Get(), "app-id");
  EXPECT_EQ(g_speechSignKey.Get(), signKey);
  EXPECT_EQ(g_speechApiKey.Get(), "");  // missing key stores an empty value
  EXPECT_EQ(GetLangBase64Value(L"SK2"), "speech key");
  // SK is stored as plain text, unlike SK2, which is Base64.
  EXPECT_EQ(GetLangText(L"SK"), L"plain signing text");
}

// A source is refused when an entry comes before any stream header, a line lacks "=", or a key
// contains a space.
TEST(LangPack, SourceErrorsNameTheLine) {
  langpack::Streams streams;
  std::string error;
  EXPECT_FALSE(langpack::ParseSource("Key=before any stream\n", streams, error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
  EXPECT_FALSE(langpack::ParseSource("[Text]\nA=1\n\nno equals sign\n", streams, error));
  EXPECT_NE(error.find("line 4"), std::string::npos);
  EXPECT_FALSE(langpack::ParseSource("[Text]\nkey with space=1\n", streams, error));
  std::vector<langpack::Entry> keys;
  EXPECT_FALSE(langpack::ParseKeyFile("SK=ok\nsecret-without-key\n", keys, error));
  EXPECT_EQ(error.find("secret"), std::string::npos);  // a bad line is never echoed
}

// The packer adds the set-up's service keys ahead of the source and keeps such a file private.
TEST(LangPack, ToolPacksServiceKeys) {
  ScratchFolder folder;
  WriteFileBytes(folder.file("cn.txt"), "[Text]\nSK=placeholder\nTitleText=标题\n");
  WriteFileBytes(folder.file("keys.txt"), "SK=real signing text\nSK2=c2Vjb25k\n");
  const std::string tool = std::string(TEST_BINARY_DIR) + "/res/langpack/langpack";
  // Ends inside an open quote; each use below appends the output path and the closing quote.
  const std::string common = "'" + tool + "' --key " + std::to_string(GetLangScrambleKey()) +
                             " --source '" + folder.file("cn.txt") + "' --output '";
  ASSERT_EQ(
      std::system((common + folder.file("with.dat") + "' --keys '" + folder.file("keys.txt") + "'")
                      .c_str()),
      0);
  // The keys file named here was never created; the tool must still succeed and pack the source
  // alone.
  ASSERT_EQ(std::system(
                (common + folder.file("without.dat") + "' --keys '" + folder.file("none.txt") + "'")
                    .c_str()),
            0);

  auto lookup = [](const std::string& file, const wchar_t* key) {
    return LookupLangString(L"Text", key, L"", text::FromUtf8(file));
  };
  // The source also defines SK, but the tool's keys stand ahead of it and the first entry for a
  // key wins.
  EXPECT_EQ(lookup(folder.file("with.dat"), L"SK"), L"real signing text");
  EXPECT_EQ(lookup(folder.file("with.dat"), L"SK2"), L"c2Vjb25k");
  EXPECT_EQ(lookup(folder.file("with.dat"), L"TitleText"), L"标题");
  EXPECT_EQ(lookup(folder.file("without.dat"), L"SK"), L"placeholder");
  EXPECT_EQ(lookup(folder.file("without.dat"), L"SK2"), L"");
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("with.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.file("without.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // 70000 does not fit the 16-bit scramble key, whose largest value is 65535, so the tool must
  // report failure.
  EXPECT_NE(std::system((common + folder.file("bad.dat") + "' --key 70000").c_str()), 0);
}

// CheckLangData returns an empty string for usable data, and otherwise a message that must contain
// the file's path. Usable data needs non-empty signing keys as well as the message stream.
TEST_F(LangDataTest, StartUpCheckRefusesMissingDamagedOrKeylessData) {
  const std::string good = "[Text]\nProductName=x\nSK=abc\nSK2=ZGVm\n[Message]\nTitle=t\n";
  struct Case {
    const char* name;
    std::string source;  // empty: no file at all
    size_t truncateTo;   // 0: whole
    bool usable;
  } cases[] = {
      {"whole", good, 0, true},
      {"missing", "", 0, false},
      {"truncated", good, 700, false},
      {"no signing keys", "[Text]\nProductName=x\n[Message]\nTitle=t\n", 0, false},
      {"empty SK2", "[Text]\nSK=abc\nSK2=\n[Message]\nTitle=t\n", 0, false},
      {"no message stream", "[Text]\nSK=abc\nSK2=ZGVm\n", 0, false},
  };
  // The old file is removed first, so the "missing" row really finds none instead of the one
  // packed for the row before.
  for (const auto& c : cases) {
    ::unlink(LangFile().c_str());
    if (!c.source.empty()) Pack(c.source);
    if (c.truncateTo) ::truncate(LangFile().c_str(), static_cast<off_t>(c.truncateTo));
    const std::wstring problem = CheckLangData(LangFileW());
    EXPECT_EQ(problem.empty(), c.usable) << c.name;
    if (!c.usable) EXPECT_NE(problem.find(LangFileW()), std::wstring::npos) << c.name;
  }
}

// A file cut anywhere is refused quietly: the compound-file library never gets a sector past
// the end (it would report a programming error, fatal where criticals are made fatal).
TEST_F(LangDataTest, ATruncatedFileIsRefusedWithoutALibraryError) {
  // Uses the language file from the build folder, so it has to be built before this test runs.
  const std::string shipped = ReadFileBytes(TEST_BINARY_DIR "/app/language/cn.dat");
  ASSERT_GT(shipped.size(), 2048u);
  WriteFileBytes(LangFile(), shipped);
  ASSERT_EQ(CheckLangData(LangFileW()), L"");
  // Static because the log handler must be a plain function pointer, so its lambda cannot capture
  // a local. The separate assignment clears the count when the test is repeated in one process.
  static int complaints = 0;
  complaints = 0;
  GLogFunc previous = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++complaints; }, nullptr);
  // Steps of 61 bytes begin with an empty file and make the cuts fall at varying offsets within
  // the power-of-two sectors, not just on their edges.
  for (size_t size = 0; size < shipped.size(); size += 61) {
    WriteFileBytes(LangFile(), shipped.substr(0, size));
    EXPECT_NE(CheckLangData(LangFileW()), L"") << size;
    EXPECT_EQ(GetLangText(L"ProductName"), L"") << size;
  }
  // The handler is process-wide, so it is put back before the tests that follow; the loop above
  // uses only EXPECT checks, which do not return early past this line.
  g_log_set_default_handler(previous, nullptr);
  EXPECT_EQ(complaints, 0);
}
