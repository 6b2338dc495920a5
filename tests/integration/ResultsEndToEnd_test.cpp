// The results of real conversions, worked through the program's own window as a user works it:
// the stand-in back end recognises spoken fixtures, the driver clicks the controls by their
// accessible names and chooses the files in the open-file dialog.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/PaintManager.h"
#include "support/Fixtures.h"
#include "support/ProgramSession.h"
#include "support/SignedRequests.h"

namespace {

namespace fs = std::filesystem;

// Splits on any run of whitespace, so a comparison ignores line breaks and spacing:
// "hello\nworld." and "hello  world." both give {"hello", "world."}. Case and punctuation still
// count.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// What the stand-in's recogniser hears in the file, asked directly (its decoder gives the same
// words for the same audio every time).
std::string ReferenceText(testsupport::BackendServer& server, const std::string& wav) {
  // Every failure here returns an empty text. Callers assert that it is not empty before
  // comparing, since an empty window would otherwise match an empty reference.
  const std::string language = "en-US-reference";
  Json::Value upload;
  Json::Reader().parse(backendtest::SpeechUpload(server, wav, language, 10), upload);
  if (upload["result"].asInt() != 1) return "";
  // 1200 rounds with a 100 ms sleep bound the wait at two minutes plus the time of the requests
  // themselves.
  for (int i = 0; i < 1200; ++i) {
    Json::Value reply;
    Json::Reader().parse(backendtest::SpeechPrint(server, upload["md5_code"].asString(), language),
                         reply);
    if (reply["result"].asInt() != 1) return "";
    if (reply["is_complete"].asBool()) {
      std::string txt = reply["txt"].asString();
      // The reply may wrap the words: "data:hello world\ntime:..." becomes "hello world". With no
      // "\ntime:" in it, find gives npos and substr keeps the whole text.
      if (txt.rfind("data:", 0) == 0) txt = txt.substr(5);
      return txt.substr(0, txt.find("\ntime:"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// The file must open with FF FE, the UTF-16LE byte-order mark. Those two bytes are cut off before
// decoding, and a file without them yields a marker text that matches no reference, so the failed
// comparison names the cause.
std::string SavedText(const fs::path& file) {
  std::string bytes = ReadFileBytes(file.string());
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return "<no byte-order mark>";
  return text::ToUtf8(text::FromUtf16LE(bytes.substr(2)));
}

// Each test gets its own session. Launch is left to the test body, so references, fixtures and
// existing output folders can be set up after Prepare but before the program starts.
class ResultsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so bodies can rely
    // on a prepared session and an existing spoken folder.
    std::string missing = testsupport::ProgramSession::MissingPrerequisite();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(session.Prepare()) << session.error();
    spoken = session.scratch().file("spoken");
    fs::create_directories(spoken);
  }
  std::string Speech(const std::string& words, const std::string& name) {
    return testsupport::MakeSpeechWav(spoken, words, name);
  }
  bool Drive(const std::vector<std::string>& args, std::string* out = nullptr) {
    return session.Drive(args, out);
  }

  testsupport::ProgramSession session;
  std::string spoken;
};

}  // namespace

TEST_F(ResultsEndToEnd, OneSpokenFileShowsItsTextAndCopiesIt) {
  const std::string wav = Speech("hello world. this is a test of speech.", "hello.wav");
  ASSERT_FALSE(wav.empty());
  const std::string reference = ReferenceText(session.server(), wav);
  ASSERT_FALSE(reference.empty());
  ASSERT_TRUE(session.Launch()) << session.error();

  ASSERT_TRUE(Drive({"click", "Zorad2Avu"})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnAddAudio"})) << session.error();
  ASSERT_TRUE(Drive({"choose", wav})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnZorad2Avu"})) << session.error();
  std::string shown;
  ASSERT_TRUE(Drive({"--timeout", "180", "waittext", "converText"}, &shown)) << session.error();
  EXPECT_EQ(Words(shown), Words(reference));

  ASSERT_TRUE(Drive({"click", "btnCopy"})) << session.error();
  // The program runs as a process of its own, and the clipboard is read from the test's process,
  // which therefore needs the toolkit started first.
  ASSERT_TRUE(CPaintManagerUI::InitToolkit());
  std::wstring copied;
  ASSERT_TRUE(GetClipboardText(copied));
  EXPECT_EQ(Words(text::ToUtf8(copied)), Words(reference));
  // Nothing is saved for a single file.
  EXPECT_TRUE(fs::is_empty(session.outputFolder()));
}

TEST_F(ResultsEndToEnd, ThreeFilesAreSavedInANewFolderUnderTheOutputFolder) {
  // The names are in alphabetical order and references is filled in the same order, so index i
  // means the same file in fixtures, wavs and references.
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"first.wav", "one two three four five six seven."},
      {"second.wav", "hello world. this is a test of speech."},
      {"third.wav", "good morning everybody, welcome home."},
  };
  std::vector<std::string> wavs, references;
  for (const auto& [name, words] : fixtures) {
    wavs.push_back(Speech(words, name));
    ASSERT_FALSE(wavs.back().empty());
    references.push_back(ReferenceText(session.server(), wavs.back()));
    ASSERT_FALSE(references.back().empty()) << name;
  }
  // A folder of the default name is already there: the run takes the next number.
  const std::string outName = "Orvalen转换结果";
  fs::create_directories(session.outputFolder() + "/" + outName);
  ASSERT_TRUE(session.Launch()) << session.error();

  ASSERT_TRUE(Drive({"click", "Zorad2Avu"})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnAddAudio"})) << session.error();
  ASSERT_TRUE(Drive({"choose", wavs[0], wavs[1], wavs[2]})) << session.error();
  ASSERT_TRUE(Drive({"--timeout", "300", "startwait", "btnZorad2Avu", "fileName", "3"}))
      << session.error();
  // The disk is looked at only after this control appears.
  ASSERT_TRUE(Drive({"wait", "openResultFolder"})) << session.error();

  const fs::path folder = fs::path(session.outputFolder()) / (outName + "1");
  ASSERT_TRUE(fs::is_directory(folder));
  // The folder that was there before must stay untouched; the results belong only in the one with
  // "1" added.
  EXPECT_TRUE(fs::is_empty(fs::path(session.outputFolder()) / outName));
  std::vector<std::string> names;
  // A directory iterator gives entries in no set order, hence the sort before comparing. The exact
  // list also proves that nothing else was written there.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.wav.txt", "second.wav.txt", "third.wav.txt"}));
  for (size_t i = 0; i < fixtures.size(); ++i)
    EXPECT_EQ(Words(SavedText(folder / (fixtures[i].first + ".txt"))), Words(references[i]))
        << fixtures[i].first;
}

// A media name at the file system's limit (255 bytes) converts and its text is saved, under a
// name shortened to fit with ".txt".
TEST_F(ResultsEndToEnd, AMediaNameAtTheNameLimitSavesItsText) {
  // A second, short file is chosen too because a single file's text is shown but not saved.
  const std::string shortWav = Speech("one two three four five six seven.", "short.wav");
  const std::string spokenWav = Speech("hello world. this is a test of speech.", "long.wav");
  ASSERT_FALSE(shortWav.empty());
  ASSERT_FALSE(spokenWav.empty());
  // 251 letters and the 4 bytes of ".wav" make exactly 255.
  const std::string longName = std::string(251, 'n') + ".wav";
  const std::string longWav = spoken + "/" + longName;
  fs::rename(spokenWav, longWav);
  // Asked after the rename, since the audio can now be found only under the long path.
  const std::string reference = ReferenceText(session.server(), longWav);
  ASSERT_FALSE(reference.empty());
  ASSERT_TRUE(session.Launch()) << session.error();

  ASSERT_TRUE(Drive({"click", "Zorad2Avu"})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnAddAudio"})) << session.error();
  ASSERT_TRUE(Drive({"choose", longWav, shortWav})) << session.error();
  ASSERT_TRUE(Drive({"--timeout", "300", "startwait", "btnZorad2Avu", "fileName", "2"}))
      << session.error();
  ASSERT_TRUE(Drive({"wait", "openResultFolder"})) << session.error();

  std::vector<fs::path> saved;
  // Gathers the files of every folder under the output folder, so the check does not depend on the
  // result folder's name.
  for (const auto& folder : fs::directory_iterator(session.outputFolder()))
    for (const auto& entry : fs::directory_iterator(folder.path())) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 2u);
  // Looks for the leading letters only, so that a wrongly shortened name is still found and the
  // next check prints it in full.
  const auto longText = std::find_if(saved.begin(), saved.end(), [](const fs::path& p) {
    return p.filename().string().rfind("nnnn", 0) == 0;
  });
  ASSERT_NE(longText, saved.end());
  // Adding ".txt" to the whole media name would take 259 bytes. Here ".txt" takes the place of
  // ".wav", which gives 251 + 4 = 255.
  EXPECT_EQ(longText->filename().string(), std::string(251, 'n') + ".txt");
  EXPECT_EQ(Words(SavedText(*longText)), Words(reference));
}
