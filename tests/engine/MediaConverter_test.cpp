/*
 * Checks probing and sound extraction at two levels: with the real ffmpeg tools on generated
 * media, and with shell scripts whose output and exit code the test chooses. The MediaFiles
 * fixture makes its clips once in a folder shared by the suite, then gives each test a fresh work
 * folder and converter. The FakeProber fixture instead writes a prepared reply to disk and points
 * a converter at a script that prints it, so odd replies and exit codes can be produced at will.
 * The remaining tests need no tool and cover the format taken from a file name and the reading of
 * numbers.
 */
#include "engine/MediaConverter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "support/Fixtures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so the elapsed time can be
// compared with a limit.
double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

fs::path MakeTempFolder(const char* prefix) {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
  // and not a temporary's constant text.
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

std::wstring Wide(const fs::path& p) { return text::FromUtf8(p.string()); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The unnamed stream is closed at the end of the statement, so the bytes are written out before
  // a caller starts a tool on the file. Streaming a std::string goes by its size, so zero bytes
  // inside are kept.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A shell script standing in for a tool.
fs::path WriteScript(const fs::path& path, const std::string& body) {
  WriteBytes(path, "#!/bin/sh\n" + body + "\n");
  // The file has to be executable to be started directly as a tool; the first line written above
  // names the shell that runs it.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Whether some process runs with the file among its arguments.
bool ToolRunsOn(const fs::path& file) {
  // With the error code, a /proc that cannot be opened gives an empty loop and the answer false
  // instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // The kernel separates the arguments in cmdline with zero bytes, so the path is looked for as
    // a substring of the whole text.
    const std::string args = testsupport::ReadProcessFile(entry.path() / "cmdline");
    if (args.find(file.string()) != std::string::npos) return true;
  }
  return false;
}

bool RunFfmpeg(std::vector<std::string> args) {
  // The list is a copy, so the caller's is untouched. -nostdin stops ffmpeg reading the test's
  // input, and -y overwrites a file without asking.
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  return process::Run(args).ExitedWith(0);
}

bool HasEncoder(const std::string& name) {
  process::RunOptions o;
  o.stdoutMode = process::Output::Capture;
  const auto r = process::Run({"ffmpeg", "-hide_banner", "-encoders"}, o);
  // The blanks on both sides keep a name from matching inside a longer encoder name.
  return r.out.find(" " + name + " ") != std::string::npos;
}

// Media made with ffmpeg once for the whole suite.
class MediaFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = MakeTempFolder("media_fixtures");
    // The lengths are what the tests measure against: 2 seconds for the tones, 3 for the videos.
    const std::string sine = "sine=frequency=440:duration=2";
    const std::string picture = "testsrc=size=160x120:rate=10:duration=3";
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", sine, "-ar", "22050", "-ac", "1", "-c:a",
                           "libmp3lame", (dir_ / "tone.mp3").string()}));
    ASSERT_TRUE(RunFfmpeg(
        {"-f", "lavfi", "-i", sine, "-ar", "44100", "-ac", "2", (dir_ / "tone.wav").string()}));
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", sine, "-ar", "48000", "-ac", "2", "-c:a", "aac",
                           (dir_ / "tone.m4a").string()}));
    // AMR encoding is optional in ffmpeg builds, so a missing encoder leaves the flag false and
    // drops that one case, where the other clips are required.
    hasAmr_ = HasEncoder("libopencore_amrnb") &&
              RunFfmpeg({"-f", "lavfi", "-i", sine, "-ar", "8000", "-ac", "1", "-c:a",
                         "libopencore_amrnb", "-b:a", "12.2k", (dir_ / "tone.amr").string()});
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                           "sine=frequency=660:duration=3", "-c:v", "mpeg4", "-c:a", "aac",
                           "-shortest", (dir_ / "video.mp4").string()}));
    ASSERT_TRUE(
        RunFfmpeg({"-f", "lavfi", "-i", picture, "-c:v", "mpeg4", (dir_ / "silent.mp4").string()}));
    std::string noise(20000, '\0');
    // A fixed formula gives the same bytes on every run: 13, 151, 38 and so on, repeating after
    // 251 bytes.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    WriteBytes(dir_ / "corrupt.mp3", noise);
    // Exact copies under an awkward name, so a result that differs from the plain file's can come
    // only from how the name is handled.
    fs::copy_file(dir_ / "video.mp4", dir_ / OddName(".mp4"));
    fs::copy_file(dir_ / "tone.wav", dir_ / OddName(".wav"));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    // The extracted track has a fixed name, so a folder per test keeps one test from finding
    // another's output.
    work_ = MakeTempFolder("media_work");
    converter_.SetWorkFolder(Wide(work_));
  }
  void TearDown() override { fs::remove_all(work_); }

  // Quotes, blanks, a leading dash and letters outside ASCII.
  static std::string OddName(const std::string& extension) {
    return "-i \"odd\" 'name' \xC3\xBC\xE4\xB8\xAD" + extension;
  }

  // Static because the suite set-up fills these before any fixture object exists.
  static fs::path dir_;
  static bool hasAmr_;
  fs::path work_;
  CMediaConverter converter_;
};

fs::path MediaFiles::dir_;
bool MediaFiles::hasAmr_ = false;

}  // namespace

TEST_F(MediaFiles, ReadsCodecRateChannelsAndDuration) {
  struct Case {
    std::string file, codec, format;
    int rate, channels;
  };
  // The codec comes from the stream and the format from the file name, which is why the m4a row
  // expects aac with m4a. Rates differ between the clips so that a mixed-up value shows.
  std::vector<Case> cases = {
      {"tone.mp3", "mp3", "mp3", 22050, 1},
      {"tone.wav", "pcm_s16le", "wav", 44100, 2},
      {"tone.m4a", "aac", "m4a", 48000, 2},
      {OddName(".wav"), "pcm_s16le", "wav", 44100, 2},
  };
  if (hasAmr_) cases.push_back({"tone.amr", "amr_nb", "amr", 8000, 1});
  for (const auto& c : cases) {
    AudioInfo info;
    EXPECT_TRUE(converter_.GetAudioInfo(Wide(dir_ / c.file), info)) << c.file;
    EXPECT_EQ(info.codec_name, c.codec) << c.file;
    EXPECT_EQ(info.format, c.format) << c.file;
    EXPECT_EQ(info.sample_rate, c.rate) << c.file;
    EXPECT_EQ(info.channels, c.channels) << c.file;
    EXPECT_NEAR(info.duration, 2.0, 0.1) << c.file;
  }
}

TEST_F(MediaFiles, CorruptFileIsNotDescribed) {
  AudioInfo info;
  EXPECT_FALSE(converter_.GetAudioInfo(Wide(dir_ / "corrupt.mp3"), info));
  EXPECT_EQ(info.duration, 0);
  EXPECT_EQ(info.codec_name, "");
  EXPECT_EQ(converter_.GetLastErrorText(), L"");  // the prober's own "{}" carries no streams
  EXPECT_FALSE(converter_.GetAudioInfo(Wide(dir_ / "missing.mp3"), info));
}

TEST_F(MediaFiles, ExtractsAPlayableSoundTrackOfTheVideosLength) {
  AudioInfo video;
  ASSERT_TRUE(converter_.GetAudioInfo(Wide(dir_ / "video.mp4"), video));
  // The description is that of the first stream, here the picture, so a video reports its video
  // codec.
  EXPECT_EQ(video.codec_name, "mpeg4");
  EXPECT_NEAR(video.duration, 3.0, 0.1);

  for (const std::string& name : {std::string("video.mp4"), OddName(".mp4")}) {
    const std::wstring mp3 = converter_.ConvertVideoToMp3(Wide(dir_ / name));
    // Both rounds return the same path, so the second conversion has to replace the first one's
    // track. The rest of the loop reads that file, hence the ASSERT.
    ASSERT_EQ(mp3, Wide(work_ / "v2a.mp3")) << name;
    AudioInfo sound;
    ASSERT_TRUE(converter_.GetAudioInfo(mp3, sound));
    EXPECT_EQ(sound.codec_name, "mp3");
    EXPECT_EQ(sound.format, "mp3");
    EXPECT_NEAR(sound.duration, video.duration, 0.15) << name;
    process::RunOptions o;
    o.stderrMode = process::Output::Capture;
    // Decodes the whole track and discards the result. At this log level ffmpeg prints only
    // errors, so exit code 0 with an empty error stream means that it decoded without complaint.
    const auto decode = process::Run(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", text::ToUtf8(mp3), "-f", "null", "-"}, o);
    EXPECT_TRUE(decode.ExitedWith(0));
    EXPECT_EQ(decode.err, "");
  }
}

TEST_F(MediaFiles, VideoWithoutSoundGivesNoTrack) {
  // The first file has a picture but no sound stream, the second no readable stream; both give an
  // empty path.
  EXPECT_EQ(converter_.ConvertVideoToMp3(Wide(dir_ / "silent.mp4")), L"");
  EXPECT_EQ(converter_.ConvertVideoToMp3(Wide(dir_ / "corrupt.mp3")), L"");
}

TEST_F(MediaFiles, OldTrackThatCannotBeRemovedStopsBeforeTheTranscoderRuns) {
  // A folder with something in it stands where the old track would be, and removing it as a single
  // file fails.
  fs::create_directories(work_ / "v2a.mp3" / "inside");
  const fs::path ran = work_ / "transcoder-ran";
  // The script leaves a file behind when it runs. The empty result alone would not tell a
  // conversion that never started from one that failed.
  converter_.SetToolPaths(L"", Wide(WriteScript(work_ / "ffmpeg", "touch '" + ran.string() + "'")));
  EXPECT_EQ(converter_.ConvertVideoToMp3(Wide(dir_ / "video.mp4")), L"");
  EXPECT_FALSE(fs::exists(ran));
}

// A stuck transcoder would otherwise hold the conversion for its half-hour time-out.
TEST_F(MediaFiles, StopEndsARunningTranscoderPromptly) {
  // The transcoder blocks opening a pipe nobody writes to; the stop comes once it runs.
  const fs::path fifo = work_ / "stuck.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Clock::time_point stopAt;  // the stopper's, read after it is joined
  bool sawTool = false;
  std::thread stopper([&] {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    // The wait is bounded, so if no tool shows up the stop is still sent after 30 seconds and the
    // missing tool is reported by the check on the flag.
    while (!(sawTool = ToolRunsOn(fifo)) && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the stop is set, so the measured span includes all of the stop's work.
    stopAt = Clock::now();
    converter_.SetStop(true);
  });
  EXPECT_EQ(converter_.ConvertVideoToMp3(Wide(fifo)), L"");
  // Taken before the join, so waiting for the stopper is not counted.
  const auto ended = Clock::now();
  stopper.join();
  EXPECT_TRUE(sawTool) << "no tool ever ran on the file";
  EXPECT_LT(ended - stopAt, std::chrono::seconds(10));

  // While stopped nothing runs; cleared, work goes on.
  AudioInfo info;
  EXPECT_FALSE(converter_.GetAudioInfo(Wide(dir_ / "tone.mp3"), info));
  converter_.SetStop(false);
  EXPECT_TRUE(converter_.GetAudioInfo(Wide(dir_ / "tone.mp3"), info));
}

// A prober that prints a prepared text and ends with a given code.
class FakeProber : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("fake_prober"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The reply goes through a file and cat, so quotes and zero bytes in it need no shell escaping.
  // The script first saves its arguments, one per line, because printf repeats its format for each
  // of them. Call this before probing; a later SetToolPaths call replaces the prober set here.
  void Prepare(CMediaConverter& converter, const std::string& output, int exitCode = 0) {
    WriteBytes(dir_ / "output", output);
    const fs::path prober = WriteScript(
        dir_ / "ffprobe", "printf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\ncat '" +
                              (dir_ / "output").string() + "'\nexit " + std::to_string(exitCode));
    converter.SetToolPaths(Wide(prober), L"");
    converter.SetWorkFolder(Wide(dir_));
  }

  fs::path dir_;
};

TEST_F(FakeProber, ReadsTheFirstStreamAndItsEdgeCases) {
  // The first stream is the one to be described. A thousand subtitle streams of roughly 100 bytes
  // each follow it, and the closing brackets come last, so a reply cut at 64 KiB would not parse.
  std::string manyStreams =
      R"({"streams":[{"codec_name":"aac","channels":2,"sample_rate":"48000"})";
  for (int i = 0; i < 1000; ++i)
    manyStreams +=
        R"(,{"index":)" + std::to_string(i + 1) +
        R"(,"codec_name":"mov_text","tags":{"language":"eng","title":"A subtitle track with a long title"}})";
  manyStreams += "]}";
  // Guards the case itself: shortening the text above must not bring it under the size it is meant
  // to exceed.
  ASSERT_GT(manyStreams.size(), 64u * 1024);

  // Each row gives the expected return value and also what is left in the description. Exit code 1
  // does not rule a reply out, while 2 does even with good JSON. Members read before a bad one
  // stay set: channels of "two" fail the call, yet the codec is already mp3.
  struct Case {
    const char* name;
    std::string output;
    int exitCode;
    bool ok;
    std::string codec, bitRate;
    int channels, rate;
    double duration;
    std::wstring lastError;
  } cases[] = {
      {"complete",
       R"({"streams":[{"codec_name":"mp3","channels":2,"duration":"12.500000","sample_rate":"44100","bit_rate":"128000"}]})",
       0, true, "mp3", "128000", 2, 44100, 12.5, L""},
      {"no duration",
       R"({"streams":[{"codec_name":"mp3","channels":1,"sample_rate":"16000","bit_rate":"N/A"}]})",
       0, true, "mp3", "N/A", 1, 16000, 0, L""},
      {"exit code 1 still read", R"({"streams":[{"codec_name":"amr_nb","duration":"3.2"}]})", 1,
       true, "amr_nb", "", 0, 0, 3.2, L""},
      {"exit code 2", R"({"streams":[{"codec_name":"mp3"}]})", 2, false, "", "", 0, 0, 0, L""},
      {"empty streams", R"({"streams":[]})", 0, true, "", "", 0, 0, 0, L""},
      {"streams an object", R"({"streams":{"codec_name":"mp3"}})", 0, false, "", "", 0, 0, 0, L""},
      {"no streams", "{\n\n}\n", 1, false, "", "", 0, 0, 0, L""},
      {"channels not a number", R"({"streams":[{"codec_name":"mp3","channels":"two"}]})", 0, false,
       "mp3", "", 0, 0, 0, L"JsonFormatErr"},
      {"stream not an object", R"({"streams":[5]})", 0, false, "", "", 0, 0, 0, L"JsonFormatErr"},
      {"not starting with a brace", R"( {"streams":[{"codec_name":"mp3"}]})", 0, false, "", "", 0,
       0, 0, L""},
      {"cut short", R"({"streams":[{"codec_name":"mp3")", 0, false, "", "", 0, 0, 0, L""},
      {"NUL ends the text", std::string(R"({"streams":[{"codec_name":"flac"}]})") + '\0' + "junk",
       0, true, "flac", "", 0, 0, 0, L""},
      {"over 64 KiB", manyStreams, 0, true, "aac", "", 2, 48000, 0, L""},
      {"nothing", "", 0, false, "", "", 0, 0, 0, L""},
      {"nested too deep", R"({"streams":)" + std::string(5000, '['), 0, false, "", "", 0, 0, 0,
       L""},
  };
  for (const auto& c : cases) {
    // A new converter for each row, so an error text left by one case cannot pass for the next
    // one's.
    CMediaConverter converter;
    Prepare(converter, c.output, c.exitCode);
    AudioInfo info;
    EXPECT_EQ(converter.GetAudioInfo(L"/media/song.MP3", info), c.ok) << c.name;
    // The format comes from the name in lower case, so it is expected in the failing rows too.
    EXPECT_EQ(info.format, "mp3") << c.name;
    EXPECT_EQ(info.codec_name, c.codec) << c.name;
    EXPECT_EQ(info.bit_rate, c.bitRate) << c.name;
    EXPECT_EQ(info.channels, c.channels) << c.name;
    EXPECT_EQ(info.sample_rate, c.rate) << c.name;
    EXPECT_DOUBLE_EQ(info.duration, c.duration) << c.name;
    EXPECT_EQ(converter.GetLastErrorText(), c.lastError) << c.name;
  }
}

TEST_F(FakeProber, GetsAnArgumentListWithAnAbsolutePath) {
  CMediaConverter converter;
  Prepare(converter, "{}");
  // A relative name starting with a dash could be taken for an option. Made absolute, it starts
  // with a slash.
  converter.RunFfprobe(L"-v \"x\" \u00fc.mp3");
  std::ifstream args(dir_ / "args");
  std::vector<std::string> lines;
  for (std::string line; std::getline(args, line);) lines.push_back(line);
  // The name contains blanks and quotes but must arrive as one line, which shows that it was
  // passed as a single argument and not split by a shell.
  const std::vector<std::string> expected = {
      "-v",   "quiet",         "-print_format",
      "json", "-show_streams", (fs::current_path() / "-v \"x\" \xC3\xBC.mp3").string()};
  EXPECT_EQ(lines, expected);
}

TEST_F(FakeProber, AHangingProberIsEndedByTheTimeOut) {
  CMediaConverter converter;
  Prepare(converter, "");
  // Replaces the prober that Prepare set. It prints a reply that counts as success in the table
  // above and then hangs, so the failure expected below comes from the time-out and not from the
  // text.
  converter.SetToolPaths(Wide(WriteScript(dir_ / "hang", "echo '{\"streams\":[]}'; sleep 60")),
                         L"");
  converter.SetTimeouts(300, 300);
  const auto start = Clock::now();
  AudioInfo info;
  EXPECT_FALSE(converter.GetAudioInfo(L"/media/song.mp3", info));
  // Far from the 0.3 s time-out, and a third of the minute the prober would otherwise take.
  EXPECT_LT(SecondsSince(start), 20.0);
}

TEST_F(FakeProber, RawPcmDurationComesFromItsSize) {
  CMediaConverter converter;
  Prepare(converter, "", 2);  // the prober cannot read raw PCM
  // At 16000 samples a second, one channel and two bytes a sample, 320000 bytes are 320000 / 32000
  // = 10 seconds.
  const std::string tenSeconds(320000, '\0');
  WriteBytes(dir_ / "voice.pcm", tenSeconds);
  WriteBytes(dir_ / "v2a.pcm", tenSeconds);
  WriteBytes(dir_ / "V2A.PCM", tenSeconds);

  AudioInfo other;
  // For an ordinary raw file the duration is still filled in from the size, but the call fails and
  // the channels stay 0. The name v2a.pcm is accepted, with one channel at 16000.
  EXPECT_FALSE(converter.GetAudioInfo(Wide(dir_ / "voice.pcm"), other));
  EXPECT_DOUBLE_EQ(other.duration, 10.0);
  EXPECT_EQ(other.channels, 0);

  AudioInfo extracted;
  EXPECT_TRUE(converter.GetAudioInfo(Wide(dir_ / "v2a.pcm"), extracted));
  EXPECT_DOUBLE_EQ(extracted.duration, 10.0);
  EXPECT_EQ(extracted.channels, 1);
  EXPECT_EQ(extracted.sample_rate, 16000);

  AudioInfo otherCase;
  // The special name is matched with its case, so the same bytes under capitals are refused.
  EXPECT_FALSE(converter.GetAudioInfo(Wide(dir_ / "V2A.PCM"), otherCase));

  AudioInfo missing;
  EXPECT_FALSE(converter.GetAudioInfo(Wide(dir_ / "missing.pcm"), missing));
  EXPECT_EQ(missing.duration, 0);
}

TEST(MediaConverter, FormatIsAThreeLetterExtensionInLowerCase) {
  CMediaConverter converter;
  // The three characters must follow the last dot of the file name itself: a dot in a folder name
  // does not count, and "mp3 copy" is too long. A name that is just ".m4a" does have a format
  // here, although std::filesystem would see no extension in it.
  const std::pair<std::wstring, std::string> cases[] = {
      {L"/music/Song.MP3", "mp3"},   {L"/music/a.b.Wav", "wav"},    {L"/pics/photo.jpeg", ""},
      {L"/music/noextension", ""},   {L"/dir.mp3/noextension", ""}, {L"/music/x.mp", ""},
      {L"/music/name.mp3 copy", ""}, {L"/music/.m4a", "m4a"},
  };
  for (const auto& [path, format] : cases)
    EXPECT_EQ(converter.GetAudioFormat(path), format) << text::ToUtf8(path);
}

TEST(MediaConverter, NumbersAreReadFromTheStartOfTheText) {
  // Leading blanks are skipped and reading stops at the first character that does not fit, so "
  // 12.75s" gives 12.75 and 12. The two readers part on "1e3": the double takes the exponent, the
  // integer stops at the letter and gives 1. Text with no number gives 0.
  const std::tuple<std::string, double, int> cases[] = {
      {"16000", 16000, 16000}, {"  12.75s", 12.75, 12}, {"-3", -3, -3}, {"N/A", 0, 0}, {"", 0, 0},
      {"1e3", 1000, 1},
  };
  for (const auto& [input, asDouble, asInt] : cases) {
    EXPECT_DOUBLE_EQ(StringToDouble(input), asDouble) << input;
    EXPECT_EQ(StringToInt(input), asInt) << input;
  }
}
