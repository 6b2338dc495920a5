// The SRT of a long recording made of several utterances, recognised for real by the stand-in
// back end: its cues stay in order and inside the recording.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "app/SrtFile.h"
#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"

namespace {

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

// Utterances joined by silences into one 16 kHz mono WAV; its path, or empty.
std::string MakeRecording(const std::string& folder, const std::vector<std::string>& sentences,
                          double gapSeconds) {
  std::string pcm;
  // 16000 samples a second, two bytes each: 2.5 s gives 40000 samples, 80000 zero bytes. Doubling
  // after the cast keeps the size even, so the samples that follow stay aligned.
  const std::string silence(static_cast<size_t>(gapSeconds * 16000) * 2, '\0');
  for (size_t i = 0; i < sentences.size(); ++i) {
    // Each round overwrites the same part files, so the samples must be read into pcm before the
    // next sentence is made.
    const std::string wav = testsupport::MakeSpeechWav(folder, sentences[i], "part.wav");
    const std::string raw = folder + "/part.raw";
    if (wav.empty() ||
        !testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-f",
                                  "s16le", "-ac", "1", "-ar", "16000", raw}))
      return {};
    pcm += silence;
    pcm += ReadFileBytes(raw);
  }
  // With the gap before each sentence, this closing one makes seven gaps for six sentences: 17.5 s
  // of silence at 2.5 s each.
  pcm += silence;
  WriteFileBytes(folder + "/all.raw", pcm);
  const std::string out = folder + "/record.wav";
  // Raw samples carry no header, so the format, rate and channels given before -i must repeat what
  // the loop above produced.
  return testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar",
                                  "16000", "-ac", "1", "-i", folder + "/all.raw", "-c:a",
                                  "pcm_s16le", out})
             ? out
             : std::string();
}

// "hh:mm:ss,mmm" in milliseconds; -1 when malformed.
long long CueTime(const std::string& t) {
  int h, m, s, ms;
  // Catches a character left over after the milliseconds: sscanf then returns 5 instead of 4.
  // "00:01:02,345" returns 4 and gives 62345.
  char tail;
  if (t.size() != 12 || std::sscanf(t.c_str(), "%d:%d:%d,%d%c", &h, &m, &s, &ms, &tail) != 4)
    return -1;
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// Times are in milliseconds, or -1 where CueTime could not read them; the test's checks on start
// and end then fail.
struct Cue {
  int index;
  long long start, end;
  std::string text;
};

// Parses SRT bytes strictly: number, times, one text line, empty line.
std::vector<Cue> ParseSrt(const std::string& bytes, std::string& error) {
  std::vector<Cue> cues;
  std::istringstream in(bytes);
  std::string number, times, words, blank;
  while (std::getline(in, number)) {
    // A times line is 12 + 5 + 12 = 29 characters, so the end time starts at 17. A carriage return
    // would make it 30 and count as malformed, as does a last cue without its empty line. The cues
    // read so far are still returned.
    if (!std::getline(in, times) || !std::getline(in, words) || !std::getline(in, blank) ||
        !blank.empty() || times.size() != 29 || times.compare(12, 5, " --> ") != 0) {
      error = "malformed cue after " + std::to_string(cues.size());
      return cues;
    }
    cues.push_back({std::atoi(number.c_str()), CueTime(times.substr(0, 12)),
                    CueTime(times.substr(17)), words});
  }
  return cues;
}

TEST(LongRecordingSrt, CuesOfSeveralUtterancesStayInOrderAndInsideTheAudio) {
  InitMessageLayer();
  testsupport::BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder data;
  // The engine is built and run with these globals pointing at the scratch data and the test
  // binaries, so they are changed before it exists.
  const std::wstring savedData = g_appDataFolder, savedProgram = g_programFolder;
  g_appDataFolder = W(data.path());
  g_programFolder = W(TEST_BINARY_DIR "/app");
  ASSERT_TRUE(server.WriteServiceIni(data.path()));

  const std::string wav = MakeRecording(
      data.path(),
      {"good morning everybody, welcome home.", "one two three four five six seven.",
       "hello world. this is a test of speech.", "the weather is nice today and the sun is out.",
       "please open the window and close the door.", "thank you very much for listening to me."},
      2.5);
  ASSERT_FALSE(wav.empty());
  const double duration = testsupport::MediaDuration(wav);
  // Silence accounts for 17.5 s, so this also asks for more than 12.5 s of speech.
  ASSERT_GT(duration, 30.0);

  CAudioEngine engine(L"");
  SpeechRequestContext context;
  context.signingKey = Base64DecodeString(testsupport::BackendServer::ServiceKey("SK2"));
  context.machineId = "0123456789ABCDEF";
  context.version = "215";
  engine.SetRequestContext(context);
  HWND window = CreateMessageTarget([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 0; });
  engine.SetNotifyWindow(window);
  std::atomic<bool> done{false};
  bool converted = false;
  // The conversion blocks, so it runs on its own thread while this one keeps handling messages.
  // The plain bool is written before done is set and read only after the join, so it needs no
  // lock.
  std::thread worker([&] {
    converted = engine.ConvertOnline(W(wav), static_cast<int>(std::ceil(duration)), "en-us", 13);
    done = true;
  });
  // The wait gives up after ten minutes, but the join still waits for the conversion to return.
  PumpMessagesUntil([&] { return done.load(); }, 600000);
  worker.join();
  DestroyMessageTarget(window);
  // Put back only after the join, since the conversion runs with the changed folders.
  g_appDataFolder = savedData;
  g_programFolder = savedProgram;
  ASSERT_TRUE(converted) << text::ToUtf8(engine.GetLastErrorText());

  std::string error;
  const std::vector<Cue> cues = ParseSrt(SrtFileBytes(engine.GetSrtEntries()), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(cues.size(), 6u);  // words from every part of the recording
  // Taken from the measured duration, not the rounded-up seconds handed to the engine: for 34.2 s
  // the limit is 34200, not 35000.
  const long long length = static_cast<long long>(duration * 1000);
  for (size_t i = 0; i < cues.size(); ++i) {
    SCOPED_TRACE("cue " + std::to_string(i + 1) + " " + cues[i].text);
    EXPECT_EQ(cues[i].index, static_cast<int>(i) + 1);
    EXPECT_GE(cues[i].start, 0);
    EXPECT_LE(cues[i].start, cues[i].end);
    EXPECT_LE(cues[i].end, length);
    // A cue may start at the very moment the previous one ends, but not earlier.
    if (i) EXPECT_GE(cues[i].start, cues[i - 1].end);
  }
  // The words of the last utterance are timed in the last part of the recording.
  EXPECT_GT(cues.back().end, length / 2);
}

}  // namespace
