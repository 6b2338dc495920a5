/*
 * Checks saving result text under numbered names, creating numbered folders, planning the screen
 * changes after a converted file, and joining rich edit lines. The save and folder tests use the
 * real file system, mostly in a ScratchFolder of their own: they call the function, then read the
 * bytes or stat the path, so a returned path is compared with what is on disk. W and U convert
 * between the wide strings these functions take and the UTF-8 that system calls need. The plan and
 * line-end tests are tables of cases that touch no files.
 */
#include "app/ResultFiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::wstring W(const std::string& s) { return text::FromUtf8(s); }
std::string U(const std::wstring& s) { return text::ToUtf8(s); }

// True for a folder as well as a file; a stat that fails for whatever reason counts as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(SaveTextInFolder, SameMediaNameFromTwoFoldersGetsANumberedSecondFile) {
  ScratchFolder out;
  // Only the last path component names the result, so all three calls compete for talk.mp3.txt.
  // The number goes between the media extension and .txt, and starts at 1 for the second file.
  std::wstring first = SaveTextInFolder(out.wpath(), L"/music/a/talk.mp3", L"first");
  std::wstring second = SaveTextInFolder(out.wpath(), L"/music/b/talk.mp3", L"second");
  std::wstring third = SaveTextInFolder(out.wpath(), L"talk.mp3", L"third");
  EXPECT_EQ(U(first), out.file("talk.mp3.txt"));
  EXPECT_EQ(U(second), out.file("talk.mp3(1).txt"));
  EXPECT_EQ(U(third), out.file("talk.mp3(2).txt"));
  // The first two bytes are the BOM, skipped so that only the text is decoded and compared.
  EXPECT_EQ(text::FromUtf16LE(ReadFileBytes(out.file("talk.mp3.txt")).substr(2)), L"first");
  EXPECT_EQ(text::FromUtf16LE(ReadFileBytes(out.file("talk.mp3(1).txt")).substr(2)), L"second");
}

TEST(SaveTextInFolder, WritesBomThenUtf16LeWithSurrogatePairsAndLineEndsAsTheyAre) {
  ScratchFolder out;
  std::wstring path = SaveTextInFolder(out.wpath(), L"/x/v.wav", L"a\r\nb\n\U0001F600\u4F60");
  ASSERT_FALSE(path.empty());
  // The length is given because the bytes contain zeros, at which a plain C string would end: 2
  // for the BOM, 10 for five simple characters, 4 for the surrogate pair and 2 for the last
  // character make 18. The literal is split after \xFE because the hex escape would otherwise take
  // the following a as a digit.
  const std::string expected(
      "\xFF\xFE"
      "a\0\r\0\n\0b\0\n\0\x3D\xD8\x00\xDE\x60\x4F",
      18);
  EXPECT_EQ(ReadFileBytes(U(path)), expected);
}

TEST(SaveTextInFolder, SavesNothingWithoutTextOrFolder) {
  ScratchFolder out;
  // Starts at -1 so that a 0 afterwards shows the call itself has set it.
  int error = -1;
  EXPECT_EQ(SaveTextInFolder(out.wpath(), L"/x/empty.mp3", L"", &error), L"");
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(Exists(out.file("empty.mp3.txt")));
  EXPECT_EQ(SaveTextInFolder(L"", L"/x/a.mp3", L"text", &error), L"");
  // A missing folder is not created, and it counts as nothing to save, not as a failure: the path
  // is empty but error is 0.
  EXPECT_EQ(SaveTextInFolder(W(out.file("missing")), L"/x/a.mp3", L"text", &error), L"");
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(Exists(out.file("missing")));
}

TEST(SaveTextInFolder, AFileThatCannotBeCreatedIsAFailureWithItsError) {
  int error = 0;
  // /proc is an existing folder that refuses new files even to root, so it is the creation that
  // fails, not the check for a folder.
  EXPECT_EQ(SaveTextInFolder(L"/proc", L"/x/talk.mp3", L"text", &error), L"");
  EXPECT_NE(error, 0);
}

// Media names at the file system's limit (255 bytes) still save their text, under a name cut at
// a character so that it fits with ".txt" or "(n).txt".
TEST(SaveTextInFolder, ALongMediaNameIsShortenedToFit) {
  ScratchFolder out;
  // Sizes in UTF-8 are 251 + 4 = 255, 83 * 3 + 4 = 253 and 63 * 4 + 4 = 256 bytes, so adding .txt
  // takes each past 255. Characters of one, three and four bytes put the cut at different places.
  const std::wstring names[] = {std::wstring(251, L'n') + L".mp3",
                                std::wstring(83, L'\u8bed') + L".wav",  // 253 bytes
                                std::wstring(63, L'\U0001F600') + L".mp3"};
  for (const auto& name : names) {
    // The second copy must be cut further: "(1).txt" needs 7 bytes where ".txt" needs 4, leaving
    // 248 instead of 251 for the media name.
    for (int copy = 0; copy < 2; ++copy) {
      int error = -1;
      const std::wstring path = SaveTextInFolder(out.wpath(), L"/media/" + name, L"text", &error);
      ASSERT_FALSE(path.empty()) << U(name) << " error " << error;
      const std::wstring saved = path.substr(path.rfind(L'/') + 1);
      EXPECT_LE(U(saved).size(), 255u);
      EXPECT_EQ(W(U(saved)), saved) << "cut inside a character";
      EXPECT_EQ(name.compare(0, 20, saved, 0, 20), 0) << "keeps the start of the media name";
      EXPECT_EQ(saved.substr(saved.size() - (copy ? 7 : 4)), copy ? L"(1).txt" : L".txt");
      EXPECT_EQ(text::FromUtf16LE(ReadFileBytes(U(path)).substr(2)), L"text");
    }
  }
}

// A save killed at any moment leaves no file under the result's name, or the whole file.
TEST(SaveTextInFolder, KillDuringALargeSaveNeverLeavesAPartialFile) {
  ScratchFolder out;
  // The size gives a kill time to land while the save is still writing.
  const std::wstring text(8u << 20, L'\u4f60');  // 16 MiB of UTF-16
  const size_t wholeSize = ResultTextBytes(text).size();
  // The fixed seed repeats the same delays on each run, though where in the save a kill lands
  // still varies.
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const std::string folder = out.file("r" + std::to_string(round));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The parent kills the child after 0 to 150 ms. A child that has already finished stays a
    // zombie until waitpid, so the signal cannot reach another process that got the same id.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which neither runs exit handlers nor flushes stdio buffers
    // copied from the parent, so no test output appears twice.
    if (child == 0) {
      SaveTextInFolder(W(folder), L"/media/big.mp3", text);
      ::_exit(0);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 150000)(random));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // An empty folder passes, since the kill may come before the file has its name. A leftover
    // under another name fails, as does a short file.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename(), "big.mp3.txt") << "left behind";
      EXPECT_EQ(std::filesystem::file_size(entry.path()), wholeSize) << "a partial result";
    }
  }
}

TEST(SaveTextInFolder, ConcurrentSavesOfOneNameNeverShareAFile) {
  ScratchFolder out;
  constexpr int kThreads = 8;
  // Sized before the threads start, so that each writes only its own element and no lock is
  // needed; the results are read after the joins.
  std::vector<std::wstring> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes its own letter, from a to h, so a file written by two threads would
      // show in its content.
      paths[i] = SaveTextInFolder(out.wpath(), L"/x/talk.mp3", std::wstring(2000, L'a' + i));
    });
  for (auto& t : threads) t.join();
  std::set<std::wstring> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), size_t(kThreads));
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(text::FromUtf16LE(ReadFileBytes(U(paths[i])).substr(2)),
              std::wstring(2000, L'a' + i));
}

TEST(CreateNumberedFolder, TakesTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> present;  // folders (or a file, ending in "!") already there
    std::string expected;
  };
  // The plain name is tried first, then 1, 2 and so on. A file blocks a name just as a folder
  // does, and when only qelAudioConvert1 exists the plain name is still free.
  const Case cases[] = {
      {{}, "qelAudioConvert"},
      {{"qelAudioConvert"}, "qelAudioConvert1"},
      {{"qelAudioConvert", "qelAudioConvert1"}, "qelAudioConvert2"},
      {{"qelAudioConvert", "qelAudioConvert1!"}, "qelAudioConvert2"},
      {{"qelAudioConvert1"}, "qelAudioConvert"},
  };
  for (const Case& c : cases) {
    ScratchFolder parent;
    // Taken by value because the mark is removed from the name before use.
    for (std::string name : c.present) {
      if (name.back() == '!') {
        name.pop_back();
        WriteFileBytes(parent.file(name), "x");
      } else {
        ASSERT_EQ(::mkdir(parent.file(name).c_str(), 0700), 0);
      }
    }
    int error = -1;
    std::wstring made = CreateNumberedFolder(parent.wpath(), kDefaultOutFolderName, &error);
    EXPECT_EQ(U(made), parent.file(c.expected)) << c.expected;
    EXPECT_EQ(error, 0);
    struct stat st {};
    EXPECT_TRUE(::stat(U(made).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
}

TEST(CreateNumberedFolder, CreatesMissingParentsAndAcceptsATrailingSlash) {
  ScratchFolder root;
  std::wstring made = CreateNumberedFolder(W(root.file("a/b/")), L"out");
  EXPECT_EQ(U(made), root.file("a/b/out"));
  EXPECT_TRUE(Exists(root.file("a/b/out")));
}

TEST(CreateNumberedFolder, AParentThatIsNoFolderGivesEmptyAndTheError) {
  ScratchFolder root;
  WriteFileBytes(root.file("file"), "x");
  int error = 0;
  EXPECT_EQ(CreateNumberedFolder(W(root.file("file")), L"out", &error), L"");
  EXPECT_NE(error, 0);
  // An empty parent is an error here, whereas SaveTextInFolder reports 0 for an empty folder.
  EXPECT_EQ(CreateNumberedFolder(L"", L"out", &error), L"");
  EXPECT_NE(error, 0);
}

TEST(CreateNumberedFolder, ConcurrentRunsNeverShareAFolder) {
  ScratchFolder parent;
  constexpr int kThreads = 8;
  std::vector<std::wstring> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { made[i] = CreateNumberedFolder(parent.wpath(), L"out"); });
  for (auto& t : threads) t.join();
  std::set<std::wstring> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), size_t(kThreads));
  // A failed call gives an empty path, which the set would count as one more distinct value.
  EXPECT_EQ(distinct.count(L""), 0u);
}

TEST(PlanFileConverted, RoutesByCountIndexAndMode) {
  using K = FileConvertedPlan::Kind;
  struct Case {
    int count, index, mode;
    K kind;
    bool last;
    const wchar_t* hide;
    const wchar_t* show;
    unsigned animation;
    int page;
  };
  // last holds when index equals count. Until then a batch file changes nothing on screen: no
  // control, animation 0, page -1. The last one acts by its mode, so {3, 3, 1} hides
  // AudioDuration, runs animation 10 and goes to page 5, where a single file goes to page 4.
  const Case cases[] = {
      {1, 1, 1, K::Single, true, L"AudioDuration", nullptr, 10, 4},
      {1, 1, 2, K::Single, true, L"VideoDuration", nullptr, 11, 4},
      {1, 1, 3, K::Recording, true, nullptr, L"RecordTool", 13, -1},
      {3, 1, 1, K::Batch, false, nullptr, nullptr, 0, -1},
      {3, 2, 2, K::Batch, false, nullptr, nullptr, 0, -1},
      {3, 3, 1, K::Batch, true, L"AudioDuration", nullptr, 10, 5},
      {2, 2, 2, K::Batch, true, L"VideoDuration", nullptr, 11, 5},
      {1, 1, 0, K::None, true, nullptr, nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << "/" << c.index << " mode " << c.mode);
    FileConvertedPlan plan = PlanFileConverted(c.count, c.index, c.mode);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.last, c.last);
    // Null is mapped to an empty string first, because a std::wstring cannot be built from a null
    // pointer.
    EXPECT_EQ(plan.hideControl ? std::wstring(plan.hideControl) : L"", c.hide ? c.hide : L"");
    EXPECT_EQ(plan.showControl ? std::wstring(plan.showControl) : L"", c.show ? c.show : L"");
    EXPECT_EQ(plan.animation, c.animation);
    EXPECT_EQ(plan.page, c.page);
  }
}

TEST(JoinRichEditLines, OnlyRealLineEndsBecomeCrLf) {
  // An existing CR LF must not be doubled, and a line of 5000 characters must come back without
  // breaks even if the control wraps it for display.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"one\ntwo\nthree", L"one\r\ntwo\r\nthree"},
      {L"one\r\ntwo\r\nthree", L"one\r\ntwo\r\nthree"},
      {std::wstring(5000, L'w'), std::wstring(5000, L'w')},
      {L"", L""},
  };
  for (const auto& [content, expected] : cases) {
    CRichEditUI edit;
    edit.SetText(content);
    EXPECT_EQ(JoinRichEditLines(edit), expected);
  }
}
