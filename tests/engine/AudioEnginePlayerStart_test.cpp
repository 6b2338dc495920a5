// The first playback of a session starts as promptly as later ones: the player library opens its
// sound output when the engine loads it, ahead of any click on play, and keeps that one stream,
// idle, from one playback to the next. Each test loads a copy of the library of its own (a new
// session: nothing opened yet) and plays into a null sink of its own on the shared sound server.
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/support/MessageLog.h"
#include "platform/formatconvert/formatconvert.h"
#include "platform/text.h"
#include "support/AudioFixtures.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// What a sound server (the default one when empty) lists, from pactl's JSON; null when it
// cannot be read.
Json::Value ServerList(const std::string& what, const std::string& server = {}) {
  std::string out;
  Json::Value list;
  std::vector<std::string> args = {"pactl", "-f", "json", "list", what};
  if (!server.empty()) args.insert(args.begin() + 1, {"-s", server});
  if (!testsupport::RunProgram(args, &out)) return list;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  std::string errors;
  if (!reader->parse(out.data(), out.data() + out.size(), &list, &errors) || !list.isArray())
    return Json::Value();
  return list;
}

// The streams of this process on a sound server: index and whether corked.
struct Stream {
  int index = -1;
  bool corked = false;
};
std::vector<Stream> OurStreams(const Json::Value& inputs, int sink = -1) {
  std::vector<Stream> streams;
  const std::string pid = std::to_string(::getpid());
  for (const Json::Value& input : inputs) {
    if (!input.isObject() || !input["sink"].isInt() || (sink >= 0 && input["sink"].asInt() != sink))
      continue;
    const Json::Value& owner = input["properties"]["application.process.id"];
    if (!owner.isString() || owner.asString() != pid) continue;
    streams.push_back({input["index"].isInt() ? input["index"].asInt() : -1,
                       input["corked"].isBool() && input["corked"].asBool()});
  }
  return streams;
}

// A null sink of the test's own on the shared sound server. The player's stream goes there:
// the client library reads PULSE_SINK when the player connects.
class PrivateSink {
 public:
  PrivateSink() {
    static int count = 0;
    name_ = "qelat_player_start_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
    std::string module;
    if (!testsupport::RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=" + name_},
                                 &module))
      return;
    module_ = module.substr(0, module.find_first_of("\r\n"));
    sinkEnv_ = std::make_unique<ScopedEnv>("PULSE_SINK", name_);
  }
  ~PrivateSink() {
    if (!module_.empty()) testsupport::RunProgram({"pactl", "unload-module", module_});
  }
  bool ready() const { return !module_.empty(); }

  // The streams of this process on the sink.
  std::vector<Stream> OurStreams() const {
    const Json::Value sink = Sink();
    if (!sink.isObject() || !sink["index"].isInt()) return {};
    return ::OurStreams(ServerList("sink-inputs"), sink["index"].asInt());
  }
  // The latency the sink runs with ("configured") or now holds ahead ("actual"), in seconds;
  // negative when unknown. A null sink without streams runs with two seconds.
  double Latency(const char* which) const {
    const Json::Value latency = Sink()["latency"][which];
    return latency.isNumeric() ? latency.asDouble() / 1e6 : -1.0;
  }

 private:
  Json::Value Sink() const {
    for (const Json::Value& sink : ServerList("sinks"))
      if (sink.isObject() && sink["name"].isString() && sink["name"].asString() == name_)
        return sink;
    return Json::Value();
  }

  std::string name_, module_;
  std::unique_ptr<ScopedEnv> sinkEnv_;
};

// A sound server of the test's own (a null sink its only output), which the test can end and
// start again.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& folder)
      : runtime_(folder + "/runtime"), state_(folder + "/state") {}
  ~PrivateServer() { Stop(); }
  std::string address() const { return "unix:" + runtime_ + "/native"; }
  bool Start() {
    ScopedEnv runtime("PULSE_RUNTIME_PATH", runtime_), state("PULSE_STATE_PATH", state_);
    if (!testsupport::RunProgram({"pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                                  "--load=module-null-sink", "--load=module-native-protocol-unix"}))
      return false;
    running_ = true;
    return WaitUntil(
        [&] {
          return testsupport::RunProgram({"pactl", "-s", address(), "info"});
        },
        10s);
  }
  void Stop() {
    if (!running_) return;
    ScopedEnv runtime("PULSE_RUNTIME_PATH", runtime_), state("PULSE_STATE_PATH", state_);
    testsupport::RunProgram({"pulseaudio", "--kill"});
    WaitUntil([&] { return !testsupport::RunProgram({"pactl", "-s", address(), "info"}); }, 10s);
    running_ = false;
  }
  std::vector<Stream> OurStreams() const {
    return ::OurStreams(ServerList("sink-inputs", address()));
  }

 private:
  std::string runtime_, state_;
  bool running_ = false;
};

// A sound server that takes connections and never answers them.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }
  // Whether a client has connected (and waits, unanswered).
  bool Called() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
};

class PlayerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    library_ = folder.file("libformatconvert.so");
    std::error_code error;
    std::filesystem::copy_file(TEST_BINARY_DIR "/app/tools/libformatconvert.so", library_, error);
    ASSERT_FALSE(error) << error.message();
  }

  // An engine with the test's own copy of the library, loaded now (as the window's showing
  // starts it).
  std::unique_ptr<CAudioEngine> LoadEngine() {
    auto engine = std::make_unique<CAudioEngine>(text::FromUtf8(library_));
    engine->SetMessageSink(log->Sink(log));
    EXPECT_TRUE(engine->IsPlayerLoaded());
    return engine;
  }

  std::wstring Media(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    const std::string path = folder.file(name);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    args.insert(args.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    args.push_back(path);
    EXPECT_TRUE(testsupport::RunProgram(args)) << name;
    return text::FromUtf8(path);
  }
  std::wstring Tone(const std::string& name, double seconds) {
    const std::string path = folder.file(name);
    EXPECT_TRUE(MakeToneFile(path, seconds));
    return text::FromUtf8(path);
  }

  size_t FinishedCount() {
    size_t n = 0;
    for (const auto& m : log->Messages()) n += m.msg == WM_PLAY_FINISHED;
    return n;
  }

  ScratchFolder folder;
  ScopedEnv soundOutput{"FORMATCONVERT_OUTPUT", nullptr};  // the sound server's, not the null one
  std::shared_ptr<MessageLog> log = MessageLog::Create();
  std::string library_;
};

// A null sink holds up to two seconds of silence ahead while no stream is attached, and a
// stream attached later waits that out before it is heard. The player's stream is attached
// from the library's load on, so the sink keeps the short buffer the stream asks for.
constexpr double kIdleSinkLatency = 2.0;

TEST_F(PlayerStartTest, TheOutputOpensWhenTheLibraryLoadsAndServesEveryPlayback) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "no sound server";
  const std::wstring files[] = {
      Tone("tone.wav", 0.4),
      Media("mono-16k.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=16000:d=0.4"}),
      Media("stereo-48k.mp4", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:d=0.4",
                               "-ac", "2", "-c:a", "aac"}),
  };
  auto engine = LoadEngine();

  // Before any playback the stream waits on the sink, corked.
  std::vector<Stream> streams;
  ASSERT_TRUE(WaitUntil([&] { return (streams = sink.OurStreams()).size() == 1; }, 10s))
      << "no stream before the first playback";
  EXPECT_TRUE(streams[0].corked);
  EXPECT_LT(sink.Latency("configured"), kIdleSinkLatency / 4);

  // Files of other formats play through that same stream, which idles again after each.
  for (const std::wstring& file : files) {
    SCOPED_TRACE(text::ToUtf8(file));
    EXPECT_EQ(engine->Play(file.c_str(), 0), FFMPEG_PLAY_OK);
    const std::vector<Stream> after = sink.OurStreams();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].index, streams[0].index);
    EXPECT_TRUE(after[0].corked);
    EXPECT_LT(sink.Latency("configured"), kIdleSinkLatency / 4);
  }

  // Unloading the library closes it.
  engine.reset();
  EXPECT_TRUE(sink.OurStreams().empty());
}

// Once the sink has settled to the stream's short buffer, a playback is heard right after the
// call: the position is what has been heard, never ahead of the time since the call.
TEST_F(PlayerStartTest, TheFirstPlaybackIsHeardFromItsStart) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "no sound server";
  const std::wstring tone = Tone("tone.wav", 3.0);
  auto engine = LoadEngine();
  ASSERT_TRUE(WaitUntil([&] { return sink.OurStreams().size() == 1; }, 10s));
  // The silence the sink held ahead before the stream came plays out within two seconds.
  ASSERT_TRUE(WaitUntil([&] { return sink.Latency("actual") < kIdleSinkLatency / 10; }, 10s));

  const auto start = Clock::now();
  engine->PlayAsync(tone.c_str());
  double heard = 0.0, lateness = 0.0, mostAhead = -1.0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        heard = engine->GetCurrentTime();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        mostAhead = std::max(mostAhead, heard - elapsed);
        lateness = elapsed - heard;
        return heard >= 0.5;
      },
      10s));
  // (The server's timing reports are a few milliseconds coarse.)
  EXPECT_LT(mostAhead, 0.02);
  // Starting takes a few tens of milliseconds; the sink's idle silence would add seconds.
  EXPECT_LT(lateness, kIdleSinkLatency / 2);
  engine->SetState(PlayerStateStop);
  EXPECT_TRUE(engine->WaitPlayerThread(5000));
}

// A sound server that went away since (a restart) is connected again by the next playback.
TEST_F(PlayerStartTest, AServerThatRestartedIsConnectedAgain) {
  PrivateServer server(folder.file("server"));
  ASSERT_TRUE(server.Start());
  ScopedEnv address("PULSE_SERVER", server.address());
  const std::wstring tone = Tone("tone.wav", 0.3);
  auto engine = LoadEngine();
  ASSERT_TRUE(WaitUntil([&] { return server.OurStreams().size() == 1; }, 10s));
  server.Stop();
  ASSERT_TRUE(server.Start());

  EXPECT_EQ(engine->Play(tone.c_str(), 0), FFMPEG_PLAY_OK);
  const std::vector<Stream> streams = server.OurStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].corked);
}

// Without a sound server the play call says so; with one that never answers, a stop still ends
// the playback that waits for it.
TEST_F(PlayerStartTest, NoServerFailsThePlayAndASilentOneHoldsNoStop) {
  const std::wstring tone = Tone("tone.wav", 0.3);
  {
    ScopedEnv server("PULSE_SERVER", "unix:" + folder.file("no-such-server"));
    auto engine = LoadEngine();
    EXPECT_EQ(engine->Play(tone.c_str(), 0), FFMPEG_PLAY_OUTPUT_FAILED);
  }
  SilentServer silent(folder.file("silent-server"));
  ASSERT_TRUE(silent.ready());
  ScopedEnv server("PULSE_SERVER", "unix:" + folder.file("silent-server"));
  auto engine = LoadEngine();
  engine->PlayAsync(tone.c_str());
  ASSERT_TRUE(WaitUntil([&] { return silent.Called(); }, 10s));
  EXPECT_FALSE(engine->IsPlaying());
  // The engine's close stops the player and waits two seconds for it: it has ended by then.
  const size_t finishedBefore = FinishedCount();
  engine.reset();
  EXPECT_EQ(FinishedCount(), finishedBefore + 1);
}

// Pause holds the position (what has been heard), resume goes on, and a stop ends the playback
// at once and leaves the stream idle and empty.
TEST_F(PlayerStartTest, PauseResumeAndStopOnTheSoundServer) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "no sound server";
  const std::wstring tone = Tone("tone.wav", 10.0);
  auto engine = LoadEngine();
  engine->PlayAsync(tone.c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > 0.3; }, 10s));

  engine->SetState(PlayerStatePause);
  // What was queued when the pause came plays out (a tenth of a second), then nothing moves.
  double paused = -1.0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const double before = engine->GetCurrentTime();
        std::this_thread::sleep_for(300ms);
        paused = engine->GetCurrentTime();
        return paused == before;
      },
      5s));
  EXPECT_TRUE(engine->IsPlaying());

  engine->SetState(PlayerStateResume);
  EXPECT_TRUE(WaitUntil([&] { return engine->GetCurrentTime() > paused + 0.2; }, 5s));

  const auto stopAt = Clock::now();
  engine->SetState(PlayerStateStop);
  EXPECT_TRUE(engine->WaitPlayerThread(5000));
  EXPECT_LT(Clock::now() - stopAt, 1000ms);
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->GetCurrentTime(), 0.0);
  const std::vector<Stream> streams = sink.OurStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].corked);
}

}  // namespace
