#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

using backendtest::Fields;
using testsupport::BackendServer;

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

struct FinalText {
  bool complete = false;
  std::vector<std::string> partials;
  std::string text;
  Json::Value words;  // the timing array, null when there is none
};

// Polls the text query until the text is complete (or a minute passed).
FinalText PollUntilComplete(const BackendServer& server, const std::string& md5,
                            const std::string& language) {
  FinalText result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value reply = Parse(backendtest::SpeechPrint(server, md5, language));
    EXPECT_EQ(reply["result"].asInt(), 1) << reply.toStyledString();
    if (reply["result"].asInt() != 1) return result;
    const std::string txt = reply["txt"].asString();
    EXPECT_EQ(txt.compare(0, 5, "data:"), 0) << txt;
    if (reply["is_complete"].asBool()) {
      result.complete = true;
      auto marker = txt.find("\ntime:");
      result.text = txt.substr(5, marker == std::string::npos ? std::string::npos : marker - 5);
      if (marker != std::string::npos) {
        EXPECT_EQ(txt.compare(marker, 8, "\ntime:[{"), 0);  // what the client looks for
        result.words = Parse(txt.substr(marker + 6));
      }
      return result;
    }
    result.partials.push_back(txt.substr(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return result;
}

class SpeechHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()) << server_.error(); }
  BackendServer server_;
  ScratchFolder folder_;
};

TEST_F(SpeechHostTest, RecognisesSpeechWithIncreasingWordTimesAndHoldsTheResult) {
  const std::string wav = testsupport::MakeSpeechWav(
      folder_.path(),
      "hello world. this is a test of the speech recognition system. one two three.");
  ASSERT_FALSE(wav.empty());
  const double seconds = testsupport::MediaDuration(wav);

  // The recognition stops at its first text until the test lets it go on.
  ASSERT_EQ(server_.Post("/test/speech-jobs?hold-partial=1", "").status, 200);
  Json::Value upload = Parse(backendtest::SpeechUpload(server_, wav, "en-US", int(seconds)));
  ASSERT_EQ(upload["result"].asInt(), 1) << upload.toStyledString();
  EXPECT_EQ(upload["md5_code"].asString(), backendtest::Md5Hex(ReadFileBytes(wav)));
  EXPECT_EQ(upload["is_convert"].asInt(), 0);

  // The text grows while the audio is being recognised: the query shows it unfinished.
  std::string partial;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (partial.empty() && std::chrono::steady_clock::now() < limit) {
    const Json::Value reply =
        Parse(backendtest::SpeechPrint(server_, upload["md5_code"].asString(), "en-US"));
    ASSERT_EQ(reply["result"].asInt(), 1) << reply.toStyledString();
    ASSERT_FALSE(reply["is_complete"].asBool()) << reply.toStyledString();
    const std::string txt = reply["txt"].asString();
    ASSERT_EQ(txt.compare(0, 5, "data:"), 0) << txt;
    partial = txt.substr(5);
    if (partial.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(partial.empty()) << "no partial text";
  ASSERT_EQ(server_.Post("/test/speech-jobs?hold-partial=0", "").status, 200);

  FinalText final = PollUntilComplete(server_, upload["md5_code"].asString(), "en-US");
  ASSERT_TRUE(final.complete);
  ASSERT_TRUE(final.words.isArray());
  ASSERT_GE(final.words.size(), 3u) << final.text;
  std::string joined;
  Json::Int64 previous = -1;
  for (const auto& w : final.words) {
    const Json::Int64 offset = w["Offset"].asInt64(), duration = w["Duration"].asInt64();
    EXPECT_GT(offset, previous);
    EXPECT_GT(duration, 0);
    EXPECT_LE(offset + duration, Json::Int64((seconds + 0.5) * 1e7));
    previous = offset;
    joined += (joined.empty() ? "" : " ") + w["Word"].asString();
  }
  EXPECT_EQ(final.text, joined);

  // The same audio in the same language is already held; in another language it is not.
  Json::Value again = Parse(backendtest::SpeechUpload(server_, wav, "en-US", int(seconds)));
  EXPECT_EQ(again["result"].asInt(), 1);
  EXPECT_EQ(again["is_convert"].asInt(), 1);
  EXPECT_EQ(again["md5_code"], upload["md5_code"]);
  Json::Value other = Parse(backendtest::SpeechUpload(server_, wav, "en-GB", int(seconds)));
  EXPECT_EQ(other["is_convert"].asInt(), 0);
}

TEST_F(SpeechHostTest, RefusesWrongSignatures) {
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 1.0);
  ASSERT_FALSE(wav.empty());
  Fields good = backendtest::SpeechCommonFields("someone");
  good["audio_lenth"] = "1";
  good["language"] = "en-US";
  good["need_split"] = "0";
  const std::string signature = backendtest::SpeechSignature(good);

  struct Case {
    const char* what;
    std::function<void(Fields&)> change;
  } cases[] = {
      {"no signature", [](Fields& f) { f.erase("s"); }},
      {"garbage signature", [](Fields& f) { f["s"] = "AAAA"; }},
      {"field changed after signing", [](Fields& f) { f["language"] = "de-DE"; }},
      {"field added after signing", [](Fields& f) { f["extra"] = "1"; }},
  };
  for (const auto& c : cases) {
    Fields f = good;
    f["s"] = signature;
    c.change(f);
    Json::Value reply =
        Parse(backendtest::PostSpeechForm(server_.HttpsUrl() + "/st/audio_to_text", f, wav));
    EXPECT_EQ(reply["result"].asInt(), 0) << c.what;
    EXPECT_FALSE(reply["msg"].asString().empty()) << c.what;
  }

  Fields print = backendtest::SpeechCommonFields();
  print["language"] = "en-US";
  print["md5_str"] = backendtest::Md5Hex(ReadFileBytes(wav));
  print["s"] = "AAAA";
  Json::Value reply =
      Parse(backendtest::PostSpeechForm(server_.HttpsUrl() + "/st/audio_print_text", print));
  EXPECT_EQ(reply["result"].asInt(), 0);
}

TEST_F(SpeechHostTest, SignsDecodedValuesAndAnswersUnknownAudioWithAnError) {
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 1.0);
  // The user name goes escaped ("a%20b%40c"); the signature covers it as typed.
  Fields f = backendtest::SpeechCommonFields("a b@c");
  f["audio_lenth"] = "1";
  f["language"] = "zh-CN";
  f["need_split"] = "0";
  f["s"] = backendtest::SpeechSignature(f);
  Json::Value reply =
      Parse(backendtest::PostSpeechForm(server_.HttpsUrl() + "/st/audio_to_text", f, wav));
  EXPECT_EQ(reply["result"].asInt(), 1) << reply.toStyledString();

  Json::Value unknown = Parse(backendtest::SpeechPrint(server_, std::string(32, '0'), "zh-CN"));
  EXPECT_EQ(unknown["result"].asInt(), 0);
}

TEST_F(SpeechHostTest, SilenceGivesAnEmptyTextWithoutTimings) {
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 2.0, 0, "silence.wav");
  Json::Value upload = Parse(backendtest::SpeechUpload(server_, wav, "en-US", 2));
  ASSERT_EQ(upload["result"].asInt(), 1);
  Json::Value reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    reply = Parse(backendtest::SpeechPrint(server_, upload["md5_code"].asString(), "en-US"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (!reply["is_complete"].asBool() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(reply["txt"].asString(), "data:");
}

TEST_F(SpeechHostTest, RefusesWhatFfmpegCannotDecodeAndNoReplyNamesTheServersFolders) {
  const std::string text = folder_.file("notes.mp3");
  ASSERT_TRUE(testsupport::RunProgram({"sh", "-c", "echo not audio > " + text}));
  const std::string video = folder_.file("silent.mp4");  // pictures without a sound track
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=64x48:rate=5:duration=1", video}));
  std::vector<std::string> replies;
  for (const auto& file : {text, video}) {
    const std::string reply = backendtest::SpeechUpload(server_, file, "en-US", 1);
    EXPECT_EQ(Parse(reply)["result"].asInt(), 0) << file << ": " << reply;
    EXPECT_FALSE(Parse(reply)["msg"].asString().empty());
    replies.push_back(reply);
    // Nothing was started for it.
    Json::Value print =
        Parse(backendtest::SpeechPrint(server_, backendtest::Md5Hex(ReadFileBytes(file)), "en-US"));
    EXPECT_EQ(print["msg"].asString(), "没有找到该音频");
    replies.push_back(print.toStyledString());
  }
  // Nor do errors, refusals and the stand-in's other replies name its folders or work files.
  replies.push_back(
      server_.Post("/st/audio_to_text", "--B\r\nbroken", "multipart/form-data; boundary=B").body);
  replies.push_back(server_.Get("/no/such/page").body);
  replies.push_back(server_.Post("/st/audio_print_text", std::string(2 << 20, 'x')).body);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.find(server_.stateFolder()), std::string::npos) << reply;
    EXPECT_EQ(reply.find("upload-"), std::string::npos) << reply;
  }
  // The refused uploads left no files behind.
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(server_.stateFolder() + "/state/work", ec))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(SpeechHostTest, TwoUploadsAtOnceBothComplete) {
  const std::string a =
      testsupport::MakeSpeechWav(folder_.path(), "good morning. how are you today.", "a.wav");
  const std::string b = testsupport::MakeSpeechWav(
      folder_.path(), "seven eight nine ten. the weather is fine.", "b.wav");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  std::string replyA, replyB;
  std::thread ta([&] { replyA = backendtest::SpeechUpload(server_, a, "en-US", 3); });
  std::thread tb([&] { replyB = backendtest::SpeechUpload(server_, b, "en-US", 3); });
  ta.join();
  tb.join();
  Json::Value ua = Parse(replyA), ub = Parse(replyB);
  ASSERT_EQ(ua["result"].asInt(), 1);
  ASSERT_EQ(ub["result"].asInt(), 1);
  ASSERT_NE(ua["md5_code"], ub["md5_code"]);
  FinalText fa, fb;
  std::thread pa([&] { fa = PollUntilComplete(server_, ua["md5_code"].asString(), "en-US"); });
  std::thread pb([&] { fb = PollUntilComplete(server_, ub["md5_code"].asString(), "en-US"); });
  pa.join();
  pb.join();
  EXPECT_TRUE(fa.complete);
  EXPECT_TRUE(fb.complete);
  EXPECT_FALSE(fa.text.empty());
  EXPECT_FALSE(fb.text.empty());
}

TEST_F(SpeechHostTest, LargeUploadAnswersExpectContinueAndIsLogged) {
  // libcurl asks "Expect: 100-continue" for bodies over a megabyte.
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 40.0, 300, "long.wav");
  Json::Value upload = Parse(backendtest::SpeechUpload(server_, wav, "en-US", 40));
  EXPECT_EQ(upload["result"].asInt(), 1);

  Json::Value log = server_.Requests("/st/audio_to_text");
  ASSERT_EQ(log.size(), 1u);
  bool expect = false;
  for (const auto& h : log[0]["headers"])
    expect |= h[0].asString() == "Expect" && h[1].asString() == "100-continue";
  EXPECT_TRUE(expect);
  bool sawFile = false;
  for (const auto& p : log[0]["parts"])
    if (p["name"].asString() == "file") sawFile = p["size"].asUInt64() > 1000000;
  EXPECT_TRUE(sawFile);
}

TEST_F(SpeechHostTest, LogKeepsThePartsInTheOrderSentAndFormsAreStillRead) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"zeta\"\r\n\r\nlast by name\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nRIFF\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"alpha\"\r\n\r\nfirst by name\r\n"
      "--XyZ--\r\n";
  auto reply = server_.Post("/st/audio_to_text", body, "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Parse(reply.body)["result"].asInt(), 0);  // unsigned, so refused
  Json::Value log = server_.Requests("/st/audio_to_text");
  ASSERT_EQ(log.size(), 1u);
  std::vector<std::string> names;
  for (const auto& p : log[0]["parts"]) names.push_back(p["name"].asString());
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "file", "alpha"}));
  EXPECT_EQ(log[0]["body"].asString(), body);

  // A URL-encoded form reaches the service with its fields: a signed query for unknown audio
  // gets past the signature check.
  Fields f = backendtest::SpeechCommonFields("tester");
  f["language"] = "en-US";
  f["md5_str"] = std::string(32, '0');
  f["s"] = backendtest::SpeechSignature(f);
  std::string form;
  for (const auto& [k, v] : f) {
    form += (form.empty() ? "" : "&") + k + "=";
    for (unsigned char c : v) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      form += isalnum(c) ? std::string(1, char(c)) : std::string(hex);
    }
  }
  reply = server_.Post("/st/audio_print_text", form, "application/x-www-form-urlencoded");
  EXPECT_EQ(Parse(reply.body)["msg"].asString(), "没有找到该音频") << reply.body;

  // A broken multipart body never reaches the service.
  reply =
      server_.Post("/st/audio_to_text", "--XyZ\r\nno headers", "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(reply.status, 400);
}

}  // namespace

TEST(SpeechHostRecognition, SameAudioGivesTheSameWordsWhateverCameBefore) {
  BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  const std::string speech =
      testsupport::MakeSpeechWav(folder.path(), "one two three. the weather is fine.", "s.wav");
  const std::string other =
      testsupport::MakeSpeechWav(folder.path(), "good morning. how are you today.", "o.wav");
  ASSERT_FALSE(speech.empty());
  ASSERT_FALSE(other.empty());

  // Each language code is a job of its own, so the audio is recognised anew every time.
  auto recognise = [&](const std::string& wav, const std::string& language) {
    Json::Value upload = Parse(backendtest::SpeechUpload(server, wav, language, 3));
    EXPECT_EQ(upload["is_convert"].asInt(), 0);
    return PollUntilComplete(server, upload["md5_code"].asString(), language).text;
  };
  const std::string first = recognise(speech, "en-US");
  recognise(other, "en-US");
  recognise(other, "en-GB");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(recognise(speech, "en-GB"), first);
}

namespace {

// A back end with one recognition at a time and room for two more to wait, whose workers the
// test holds and lets go.
class SpeechJobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    tone_ = testsupport::MakeToneWav(folder_.path(), 1.0);
    ASSERT_FALSE(tone_.empty());
  }
  void Jobs(const std::string& query) {
    ASSERT_EQ(server_.Post("/test/speech-jobs?" + query, "").status, 200) << query;
  }
  // Each language code is a job of its own.
  Json::Value Upload(const std::string& language) {
    return Parse(backendtest::SpeechUpload(server_, tone_, language, 1));
  }

  BackendServer server_{true, {"--parallel", "1", "--queue", "2"}};
  ScratchFolder folder_;
  std::string tone_;
};

TEST_F(SpeechJobQueueTest, UploadsBeyondTheWaitingRoomAreAnsweredBusyUntilItEmpties) {
  Jobs("hold=1");
  EXPECT_EQ(Upload("en-US")["result"].asInt(), 1);
  EXPECT_EQ(Upload("en-GB")["result"].asInt(), 1);
  const Json::Value busy = Upload("en-AU");
  EXPECT_EQ(busy["result"].asInt(), 0);
  EXPECT_EQ(busy["msg"].asString(), "服务器繁忙，请稍后再试");
  // The same audio and language again joins its waiting job, which is not complete yet.
  const Json::Value again = Upload("en-US");
  EXPECT_EQ(again["result"].asInt(), 1);
  EXPECT_EQ(again["is_convert"].asInt(), 0);
  const Json::Value waiting =
      Parse(backendtest::SpeechPrint(server_, again["md5_code"].asString(), "en-US"));
  EXPECT_EQ(waiting["result"].asInt(), 1);
  EXPECT_FALSE(waiting["is_complete"].asBool());

  Jobs("hold=0");
  for (const char* language : {"en-US", "en-GB", "en-AU"})
    EXPECT_EQ(backendtest::SpeechRecognise(server_, tone_, language, 1), "data:") << language;
}

TEST_F(SpeechJobQueueTest, AFinishedResultIsKeptForAnHourAndThenForgotten) {
  ASSERT_EQ(backendtest::SpeechRecognise(server_, tone_, "en-US", 1), "data:");
  const std::string md5 = Upload("en-US")["md5_code"].asString();
  Jobs("advance=3000");
  EXPECT_EQ(Upload("en-US")["is_convert"].asInt(), 1);  // still there
  Jobs("advance=700");
  const Json::Value gone = Parse(backendtest::SpeechPrint(server_, md5, "en-US"));
  EXPECT_EQ(gone["result"].asInt(), 0);
  EXPECT_EQ(gone["msg"].asString(), "没有找到该音频");
  // Uploaded again, it is recognised anew.
  EXPECT_EQ(Upload("en-US")["is_convert"].asInt(), 0);
  EXPECT_EQ(backendtest::SpeechRecognise(server_, tone_, "en-US", 1), "data:");
}

// ffmpeg for a back end, shut behind a gate: each run waits until the test opens it (at most a
// minute), as checks and conversions wait on a machine too busy to run them; then the real
// ffmpeg runs.
class GatedFfmpeg {
 public:
  explicit GatedFfmpeg(const ScratchFolder& folder)
      : bin_(folder.file("bin")), gate_(folder.file("gate")) {
    std::string real;
    testsupport::RunProgram({"sh", "-c", "command -v ffmpeg"}, &real);
    while (!real.empty() && real.back() == '\n') real.pop_back();
    std::filesystem::create_directory(bin_);
    WriteFileBytes(bin_ + "/ffmpeg", "#!/bin/sh\ni=0\nwhile [ ! -e '" + gate_ +
                                         "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); "
                                         "done\nexec '" +
                                         real + "' \"$@\"\n");
    chmod((bin_ + "/ffmpeg").c_str(), 0755);
  }
  // The back end's PATH, which finds this ffmpeg first.
  std::string PathEntry() const {
    const char* path = getenv("PATH");
    return "PATH=" + bin_ + ":" + (path ? path : "/usr/bin:/bin");
  }
  void Open() const { WriteFileBytes(gate_, ""); }

 private:
  const std::string bin_, gate_;
};

// A back end with one recognition at a time and two places to wait, whose ffmpeg waits at a
// gate until the test opens it.
class SpeechUploadBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    speech_ = testsupport::MakeSpeechWav(folder_.path(), "one two three. the weather is fine.");
    ASSERT_FALSE(speech_.empty());
  }
  void TearDown() override { ffmpeg_.Open(); }  // no run waits on after the test

  ScratchFolder folder_;
  GatedFfmpeg ffmpeg_{folder_};
  BackendServer server_{true, {"--parallel", "1", "--queue", "2"}, {ffmpeg_.PathEntry()}};
  std::string speech_;
};

const char* const kBusy = "服务器繁忙，请稍后再试";

// Eight valid uploads at once, while ffmpeg cannot run: the uploads past the places are answered
// busy at once, without a check, and those with a place are accepted once their check has run.
// None is told that it is no audio, and every accepted job ends with its text.
TEST_F(SpeechUploadBurstTest, ABurstPastTheQueueIsAnsweredAcceptedOrBusyAndAcceptedJobsEnd) {
  constexpr int kUploads = 8, kPlaces = 2;
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> replies(kUploads);
  int count = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < kUploads; ++i)
    clients.emplace_back([&, i] {
      std::string reply =
          backendtest::SpeechUpload(server_, speech_, "en-US-" + std::to_string(i), 3);
      std::lock_guard<std::mutex> lock(mutex);
      replies[i] = std::move(reply);
      ++count;
      answered.notify_all();
    });
  {
    // The bound lies past the time a check may take (20 s): a back end that checks every upload
    // before it asks the queue has answered them all by then, the checks having run out.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(answered.wait_for(lock, std::chrono::seconds(40),
                                  [&] { return count >= kUploads - kPlaces; }))
        << count << " answered while ffmpeg could not run";
  }
  ffmpeg_.Open();
  for (auto& client : clients) client.join();
  int accepted = 0;
  for (int i = 0; i < kUploads; ++i) {
    const Json::Value reply = Parse(replies[i]);
    if (reply["result"].asInt() != 1) {
      EXPECT_EQ(reply["msg"].asString(), kBusy) << replies[i];
      continue;
    }
    ++accepted;
    const FinalText final =
        PollUntilComplete(server_, reply["md5_code"].asString(), "en-US-" + std::to_string(i));
    EXPECT_TRUE(final.complete) << i;
    EXPECT_FALSE(final.text.empty()) << i;
  }
  EXPECT_GE(accepted, 1);
}

// A check that does not finish in its time (one second here, while ffmpeg cannot run) says that
// the server is busy, not that the file is no audio, and nothing is kept of the upload. Once
// ffmpeg runs, the same upload is accepted and recognised.
TEST_F(SpeechUploadBurstTest, ACheckThatRunsOutOfTimeIsAnsweredBusy) {
  ASSERT_EQ(server_.Post("/test/speech-jobs?check=1", "").status, 200);
  const std::string reply = backendtest::SpeechUpload(server_, speech_, "en-US", 3);
  EXPECT_EQ(Parse(reply)["result"].asInt(), 0) << reply;
  EXPECT_EQ(Parse(reply)["msg"].asString(), kBusy) << reply;
  const Json::Value print = Parse(
      backendtest::SpeechPrint(server_, backendtest::Md5Hex(ReadFileBytes(speech_)), "en-US"));
  EXPECT_EQ(print["msg"].asString(), "没有找到该音频");
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(server_.stateFolder() + "/state/work", ec))
    ADD_FAILURE() << "left behind: " << entry.path();

  ffmpeg_.Open();
  ASSERT_EQ(server_.Post("/test/speech-jobs?check=20", "").status, 200);
  const std::string text = backendtest::SpeechRecognise(server_, speech_, "en-US", 3);
  EXPECT_GT(text.size(), std::string("data:").size()) << text;
}

// Recognitions one after another reuse one kept decoder: after the first ten jobs the back end's
// memory hardly grows, and it stays well below what a decoder built and dropped per job leaves
// behind (some 240 MB after ten jobs here, up to 85 MB more per job elsewhere). Sanitizer
// allocators hold freed memory, so there the figures say nothing.
TEST(SpeechHostRecognition, MemoryLevelsOffOverManyJobs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
  BackendServer server(false);  // no request log holding the uploads
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  const std::string speech = testsupport::MakeSpeechWav(folder.path(), "one two three.", "s.wav");
  ASSERT_FALSE(speech.empty());
  long afterTen = 0;
  for (int i = 1; i <= 30; ++i) {
    ASSERT_FALSE(
        backendtest::SpeechRecognise(server, speech, "en-US-" + std::to_string(i), 2).empty())
        << "job " << i;
    if (i == 10) afterTen = testsupport::ProcessKilobytes(server.pid(), "status", "VmRSS");
  }
  const long end = testsupport::ProcessKilobytes(server.pid(), "status", "VmRSS");
  ASSERT_GT(afterTen, 0);
  EXPECT_LT(end - afterTen, 20 * 1024) << "kB over 20 jobs, from " << afterTen << " kB";
  EXPECT_LT(end, 200 * 1024) << "kB";
}

}  // namespace
