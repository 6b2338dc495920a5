// Playback, subtitles and recording worked through the program's own window as a user works
// them: a spoken file converted by the stand-in back end is played while the highlight moves
// over its words, its subtitles are saved through the save dialog, and holding the record
// button records from the sound server and converts the recording.
//
// With SCREENSHOT_DIR set, screenshots of the moments checked are saved there.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/Fixtures.h"
#include "support/ProgramSession.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void Screenshot(const std::string& name) {
  const char* folder = std::getenv("SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  fs::create_directories(folder);
  testsupport::RunProgram({"import", "-window", "root", std::string(folder) + "/" + name});
}

// The sound server the tests share, as the program must be told once its runtime folder moves.
std::string SoundServer() {
  std::string out;
  if (!testsupport::RunProgram({"pactl", "info"}, &out)) return "";
  const std::string key = "Server String: ";
  auto at = out.find(key);
  if (at == std::string::npos) return "";
  auto end = out.find('\n', at);
  return out.substr(at + key.size(), end - at - key.size());
}

// Whether some program records from the named source now.
bool IsRecordingFrom(const std::string& source) {
  std::string sources, outputs;
  if (!testsupport::RunProgram({"pactl", "list", "short", "sources"}, &sources) ||
      !testsupport::RunProgram({"pactl", "list", "short", "source-outputs"}, &outputs))
    return false;
  std::string index;
  for (const std::string& line : Lines(sources)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.compare(tab + 1, source.size() + 1, source + "\t") == 0)
      index = line.substr(0, tab);
  }
  for (const std::string& line : Lines(outputs)) {
    const size_t tab = line.find('\t');
    if (!index.empty() && tab != std::string::npos &&
        line.compare(tab + 1, index.size() + 1, index + "\t") == 0)
      return true;
  }
  return false;
}

class PlaybackEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = testsupport::ProgramSession::MissingPrerequisite();
    if (!missing.empty()) GTEST_SKIP() << missing;
    server_ = SoundServer();
    if (!server_.empty()) {
      // The session moves the home folder, where the sound server's cookie is looked for.
      const char* home = std::getenv("HOME");
      const std::string cookie = std::string(home ? home : "") + "/.config/pulse/cookie";
      sound_ = std::make_unique<ScopedEnv>("PULSE_SERVER", "unix:" + server_);
      if (fs::exists(cookie)) cookie_ = std::make_unique<ScopedEnv>("PULSE_COOKIE", cookie);
    }
    ASSERT_TRUE(session.Prepare()) << session.error();
    spoken = session.scratch().file("spoken");
    fs::create_directories(spoken);
  }
  bool Drive(const std::vector<std::string>& args, std::string* out = nullptr) {
    return session.Drive(args, out);
  }
  std::string DataFile(const std::string& name) {
    return session.scratch().file("data/QelATConvert/" + name);
  }

  std::string server_;
  std::unique_ptr<ScopedEnv> sound_, cookie_;
  testsupport::ProgramSession session;
  std::string spoken;
};

// A sink of the test's own whose monitor is the program's microphone (set before the program
// starts): what is played into the sink while the record button is held is what gets recorded.
class SinkMicrophone {
 public:
  SinkMicrophone() : sink_("qelat_playback_test_" + std::to_string(::getpid())) {
    std::string module;
    if (!testsupport::RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=" + sink_},
                                 &module))
      return;
    module_ = module.substr(0, module.find_first_of("\r\n"));
    source_ = std::make_unique<ScopedEnv>("PULSE_SOURCE", sink_ + ".monitor");
  }
  ~SinkMicrophone() {
    if (!module_.empty()) testsupport::RunProgram({"pactl", "unload-module", module_});
  }
  bool ready() const { return !module_.empty(); }
  // Holds the record button while the file plays into the sink: playing starts once the program
  // records from the sink (the press waits for its turn at the shared display, so it may come
  // late), and the button is let go once the file has been played.
  bool HoldWhilePlaying(testsupport::ProgramSession& session, const std::string& file) {
    const std::string played = file + ".played";
    std::remove(played.c_str());
    std::thread speaker([&] {
      for (int i = 0; i < 300 && !IsRecordingFrom(sink_ + ".monitor"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      testsupport::RunProgram({"paplay", "--device=" + sink_, file});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the capture's latency
      WriteFileBytes(played, "");
    });
    const bool held = session.Drive({"hold", "btnRecord", "--until", played});
    speaker.join();
    return held;
  }

 private:
  std::string sink_, module_;
  std::unique_ptr<ScopedEnv> source_;
};

}  // namespace

TEST_F(PlaybackEndToEnd, PlayingHighlightsTheWordsInOrderAndTheSubtitlesSave) {
  // No sound card here: the player paces itself without one.
  ScopedEnv silentPlayer("FORMATCONVERT_OUTPUT", "null");
  const std::string wav = testsupport::MakeSpeechWav(
      spoken, "hello world. this is a test of speech. good morning everybody.", "talk.wav");
  ASSERT_FALSE(wav.empty());
  ASSERT_TRUE(session.Launch()) << session.error();

  ASSERT_TRUE(Drive({"click", "Zorad2Avu"})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnAddAudio"})) << session.error();
  ASSERT_TRUE(Drive({"choose", wav})) << session.error();
  ASSERT_TRUE(Drive({"click", "btnZorad2Avu"})) << session.error();
  std::string shown;
  ASSERT_TRUE(Drive({"--timeout", "180", "waittext", "converText"}, &shown)) << session.error();
  const std::string text = Lower(shown.substr(0, shown.find_last_not_of('\n') + 1));

  // Played, and its selections sampled from before the click for as long as the playback runs
  // (the pause button shows meanwhile). Half-way a screenshot of the highlight (a picture only).
  std::thread shot([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Screenshot("playback-highlight.png");
  });
  std::string sampled;
  const bool drove =
      Drive({"selections", "converText", "--while", "btnPause", "btnPlay"}, &sampled);
  shot.join();
  ASSERT_TRUE(drove) << session.error();
  const std::vector<std::string> highlights = Lines(sampled);
  ASSERT_GE(highlights.size(), 3u) << sampled << "\ntext: " << text;
  int lastStart = -1;
  for (const std::string& line : highlights) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    int start = 0, end = 0;
    std::string word;
    in >> start >> end;
    std::getline(in >> std::ws, word);
    EXPECT_GT(start, lastStart);  // forward, one word after the other
    EXPECT_EQ(static_cast<int>(word.size()), end - start);
    EXPECT_EQ(text.compare(start, end - start, Lower(word)), 0);
    lastStart = start;
  }
  ASSERT_TRUE(Drive({"--timeout", "30", "wait", "btnPlay"})) << session.error();

  // The subtitles, saved through the dialog, are a file ffmpeg reads as subtitles. The dialog
  // opens in the spoken file's folder: a name typed alone saves there.
  const std::string srt = spoken + "/talk subtitles.srt";
  ASSERT_TRUE(Drive({"click", "btnSRT"})) << session.error();
  ASSERT_TRUE(Drive({"wait", "另存为"})) << session.error();
  Screenshot("srt-save-dialog.png");
  ASSERT_TRUE(Drive({"save", "talk subtitles.srt"})) << session.error();
  std::string box;
  ASSERT_TRUE(Drive({"closebox"}, &box)) << session.error();
  EXPECT_NE(box.find("字幕"), std::string::npos) << box;
  ASSERT_TRUE(fs::exists(srt));
  std::string converted;
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", srt, "-f", "ass",
                                       "-y", session.scratch().file("check.ass")},
                                      &converted))
      << converted;
  const std::string ass = ReadFileBytes(session.scratch().file("check.ass"));
  size_t dialogues = 0;
  for (size_t at = ass.find("Dialogue:"); at != std::string::npos;
       at = ass.find("Dialogue:", at + 1))
    ++dialogues;
  EXPECT_GE(dialogues, highlights.size());
}

TEST_F(PlaybackEndToEnd, HoldingTheRecordButtonRecordsAndConvertsTheRecording) {
  ASSERT_FALSE(server_.empty()) << "no sound server";
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.OpenPage("Record2Txt", "btnRecord")) << session.error();
  std::thread shot([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Screenshot("record-held.png");  // a picture only
  });
  // Held for three seconds from when the window shows that it records.
  std::string heldFor;
  const bool held = Drive({"hold", "btnRecord", "--after", "Recording", "3"}, &heldFor);
  shot.join();
  ASSERT_TRUE(held) << session.error();
  const double pressed = std::stod(heldFor);

  // The recording of the three seconds held from the test source went to the speech host as a
  // run of the record page, and the page is ready to record again. The sound server opens the
  // stream late: up to half the hold may be lost at the start; nothing is added after the
  // release (a second for the release to reach a busy program).
  ASSERT_TRUE(Drive({"--timeout", "120", "wait", "btnRecord"})) << session.error();
  const double seconds = testsupport::MediaDuration(DataFile("record.wav"));
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, pressed + 1.0) << "held for " << pressed << " s";
  bool uploaded = false;
  for (int i = 0; i < 600 && !uploaded; ++i) {
    uploaded = session.server().Requests("/st/audio_to_text").size() > 0;
    if (!uploaded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(uploaded);
  Screenshot("record-done.png");
}

TEST_F(PlaybackEndToEnd, SpeechHeldIntoTheMicrophoneIsAppendedToTheTranscript) {
  ASSERT_FALSE(server_.empty()) << "no sound server";
  SinkMicrophone microphone;
  ASSERT_TRUE(microphone.ready());
  const std::string wav =
      testsupport::MakeSpeechWav(spoken, "hello world. this is a test of speech.", "say.wav");
  ASSERT_FALSE(wav.empty());
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.OpenPage("Record2Txt", "btnRecord")) << session.error();

  std::string transcript;
  for (int take = 1; take <= 2; ++take) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(Drive({"--timeout", "120", "wait", "btnRecord"})) << session.error();
    ASSERT_TRUE(microphone.HoldWhilePlaying(session, wav)) << session.error();
    ASSERT_TRUE(Drive({"--timeout", "120", "wait", "btnRecord"})) << session.error();
    std::string now;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(Drive({"--timeout", "120", "waittext", "recordText"}, &now)) << session.error();
      now.erase(now.find_last_not_of('\n') + 1);
      if (now.size() > transcript.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The take's words are appended to what was there.
    EXPECT_GT(now.size(), transcript.size()) << now;
    EXPECT_EQ(now.compare(0, transcript.size(), transcript), 0) << now;
    transcript = now;
  }
  Screenshot("record-transcript.png");
}

// A take in which nothing is said (a steady tone) leaves the record page as it was before the
// take, with and without a transcript, and speech recorded after it is still appended.
TEST_F(PlaybackEndToEnd, ATakeWithoutSpeechLeavesTheRecordPageAsItWas) {
  ASSERT_FALSE(server_.empty()) << "no sound server";
  SinkMicrophone microphone;
  ASSERT_TRUE(microphone.ready());
  const std::string tone = testsupport::MakeToneWav(spoken, 6, 440, "tone.wav");
  const std::string speech =
      testsupport::MakeSpeechWav(spoken, "hello world. this is a test of speech.", "say.wav");
  ASSERT_FALSE(tone.empty());
  ASSERT_FALSE(speech.empty());
  ASSERT_TRUE(session.Launch()) << session.error();
  ASSERT_TRUE(session.OpenPage("Record2Txt", "btnRecord")) << session.error();

  // One take, to the end of its run: once the recording is uploaded the page scans (the record
  // button hidden) until the result has been handled.
  auto take = [&](const std::string& file) {
    const size_t before = session.server().Requests("/st/audio_to_text").size();
    if (!microphone.HoldWhilePlaying(session, file)) return false;
    for (int i = 0; i < 1200; ++i) {
      if (session.server().Requests("/st/audio_to_text").size() > before)
        return Drive({"--timeout", "180", "wait", "btnRecord"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // Which of the page's controls show in each state.
  const std::vector<std::string> blankPage = {"recordHint", "comboLangRecord"};
  const std::vector<std::string> transcriptPage = {"recordText", "btnRecordCopy", "btnRecordClear"};
  auto pageShows = [&](const std::vector<std::string>& shown,
                       const std::vector<std::string>& hidden) {
    for (const std::string& name : shown)
      EXPECT_TRUE(Drive({"--timeout", "20", "wait", name})) << name << ": " << session.error();
    for (const std::string& name : hidden)
      EXPECT_TRUE(Drive({"--timeout", "20", "gone", name})) << name << ": " << session.error();
  };

  ASSERT_TRUE(take(tone)) << session.error();
  pageShows(blankPage, transcriptPage);
  Screenshot("record-nothing-heard.png");

  ASSERT_TRUE(take(speech)) << session.error();
  std::string transcript;
  ASSERT_TRUE(Drive({"--timeout", "60", "waittext", "recordText"}, &transcript)) << session.error();
  pageShows(transcriptPage, blankPage);

  ASSERT_TRUE(take(tone)) << session.error();
  pageShows(transcriptPage, blankPage);
  std::string after;
  ASSERT_TRUE(Drive({"text", "recordText"}, &after)) << session.error();
  EXPECT_EQ(after, transcript);
}
