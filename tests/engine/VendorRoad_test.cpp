// The vendor recognition road of the media converter, against the stand-in back end's vendor
// endpoints and object storage.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/FileUtil.h"
#include "common/LangData.h"
#include "engine/MediaConverter.h"
#include "engine/ObjectStorageClient.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/VendorKeys.h"
#include "support/gtest/BackendSuite.h"

namespace {

// Test paths are UTF-8 strings, while the converter takes wide ones.
std::wstring W(const std::string& s) { return text::FromUtf8(s); }

const char kSentence[] = "hello world. this is a test of the speech recognition system.";

// The parse result is not checked, so pass only text known to be JSON.
Json::Value ParseValue(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// err_no decides the outcome. With 0 the result strings are joined without a separator; 3301 and
// 3316 become a fixed name ending in the code, and the other codes hand on err_msg. A member of
// the wrong kind gives JsonFormatErr and drops what was already read: ["a",7] yields an empty
// text, not "a".
TEST(VendorReplyTest, ShortAudioRepliesGiveTextOrError) {
  struct Case {
    const char* reply;
    std::wstring text;
    std::wstring error;
  } cases[] = {
      {R"({"err_no":0,"result":["你好","世界"]})", L"你好世界", L""},
      {R"({"err_no":0,"result":[]})", L"", L""},
      {R"({"err_no":3301,"err_msg":"speech quality error."})", L"", L"ErrBaidu3301"},
      {R"({"err_no":3316,"err_msg":"x"})", L"", L"ErrBaidu3316"},
      {R"({"err_no":3302,"err_msg":"authentication failed."})", L"", L"authentication failed."},
      {R"({"err_no":3308,"err_msg":"speech too long"})", L"", L"speech too long"},
      // Members of unexpected kinds.
      {R"({"err_no":"0","result":["a"]})", L"", L"JsonFormatErr"},
      {R"({"err_no":0,"result":"a"})", L"", L"JsonFormatErr"},
      {R"({"err_no":0,"result":["a",{"b":1}]})", L"", L"JsonFormatErr"},
      {R"({"err_no":0,"result":["a",7]})", L"", L"JsonFormatErr"},
      {R"({"err_no":3302,"err_msg":{"text":"x"}})", L"", L"JsonFormatErr"},
      {R"({"result":["a"]})", L"", L"JsonFormatErr"},
      {R"(["a"])", L"", L"JsonFormatErr"},
  };
  for (const Case& c : cases) {
    // A new converter for each row, so that no error text carries over from the row before.
    CMediaConverter converter;
    EXPECT_EQ(converter.ParseRecognizeResult(ParseValue(c.reply)), c.text) << c.reply;
    EXPECT_EQ(converter.GetLastErrorText(), c.error) << c.reply;
  }
}

TEST(VendorTranscodeTest, ArgumentsFollowFormatChannelsAndRate) {
  // The output half of the command line: headerless 16-bit little-endian samples, mono, 16000 Hz.
  // S and T stand for the source and target paths.
  const std::vector<std::string> toRaw = {"-acodec", "pcm_s16le", "-f",    "s16le", "-ac",
                                          "1",       "-ar",       "16000", "T"};
  auto plain = [&] {
    std::vector<std::string> args = {"-y", "-i", "S"};
    args.insert(args.end(), toRaw.begin(), toRaw.end());
    return args;
  };
  // ffmpeg applies options to the file that follows them. Raw samples have no header to read, so
  // with channels and rate unknown (0) the layout must come before -i as well as before the
  // target.
  std::vector<std::string> rawInput = {"-y", "-acodec", "pcm_s16le", "-f", "s16le", "-ac",
                                       "1",  "-ar",     "16000",     "-i", "S"};
  rawInput.insert(rawInput.end(), toRaw.begin(), toRaw.end());
  // Empty arguments mean the file is used as it is. For wav a second channel alone is enough to
  // force a transcode, even at 16000 Hz; ogg and an unknown format get no arguments even at 44100
  // Hz stereo.
  struct Case {
    const char* format;
    int channels;
    int rate;
    std::vector<std::string> args;
  } cases[] = {
      {"mp3", 1, 16000, plain()},  // always transcoded
      {"mp3", 2, 44100, plain()}, {"wav", 1, 16000, {}},   {"wav", 2, 16000, plain()},
      {"amr", 1, 8000, plain()},  {"m4a", 1, 16000, {}},   {"m4a", 2, 48000, plain()},
      {"pcm", 1, 16000, {}},      {"pcm", 0, 0, rawInput}, {"ogg", 2, 44100, {}},
      {"", 2, 44100, {}},
  };
  for (const Case& c : cases) {
    AudioInfo info;
    info.format = c.format;
    info.channels = c.channels;
    info.sample_rate = c.rate;
    EXPECT_EQ(TranscodeArguments(info, "S", "T"), c.args) << c.format << " " << c.channels;
  }
}

// Inputs are made in media_ and the converter writes to work_, so the two never mix.
// g_programFolder is a global and keeps its value after the test.
class VendorMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    converter_.SetWorkFolder(work_.wpath());
    g_programFolder = W(TEST_BINARY_DIR "/app");
  }
  ScratchFolder work_;
  ScratchFolder media_;
  CMediaConverter converter_;
};

TEST_F(VendorMediaTest, SixteenKilohertzMonoWavStaysAndMp3IsTranscoded) {
  const std::string wav = testsupport::MakeToneWav(media_.path(), 1.0);
  AudioInfo info;
  ASSERT_TRUE(converter_.GetAudioInfo(W(wav), info));
  // Starts as true so that the check below proves ChangeCodec wrote it. An empty return with
  // converted false and no error text means the source can be used unchanged; a failed transcode
  // returns the same two values and differs only in the error text.
  bool converted = true;
  EXPECT_EQ(converter_.ChangeCodec(W(wav), info, converted), L"");
  EXPECT_FALSE(converted);
  EXPECT_EQ(converter_.GetLastErrorText(), L"");

  const std::string mp3 = testsupport::MakeToneWav(media_.path(), 2.0, 440, "tone b.mp3");
  ASSERT_TRUE(converter_.GetAudioInfo(W(mp3), info));
  const std::wstring target = converter_.ChangeCodec(W(mp3), info, converted);
  EXPECT_TRUE(converted);
  EXPECT_EQ(target, work_.wpath() + L"/new_codec.pcm");
  // The target has no header, yet it must read back as mono at 16000 Hz. The duration may be off
  // by 0.1 s, since mp3 coding pads the sound.
  AudioInfo raw;
  ASSERT_TRUE(converter_.GetAudioInfo(target, raw));
  EXPECT_EQ(raw.channels, 1);
  EXPECT_EQ(raw.sample_rate, 16000);
  EXPECT_NEAR(raw.duration, 2.0, 0.1);
}

TEST_F(VendorMediaTest, FailedTranscodeSetsTheErrorText) {
  const std::string bad = media_.file("broken.mp3");
  std::ofstream(bad) << "not audio at all";
  AudioInfo info;
  // Filled in by hand, so the test reaches the transcode without first probing a file that is no
  // audio. The format alone is enough, because mp3 is transcoded at any rate and channel count.
  info.format = "mp3";
  bool converted = true;
  EXPECT_EQ(converter_.ChangeCodec(W(bad), info, converted), L"");
  EXPECT_FALSE(converted);
  EXPECT_EQ(converter_.GetLastErrorText(), GetLangText(L"ChangeCodecFail"));
}

// 0002.pcm is made before 0001.pcm, so a sort by name alone would give the wrong order.
TEST_F(VendorMediaTest, SplitFilesAreOrderedByCreationThenName) {
  const std::string folder = media_.path();
  // "0001.pcm" is made until its creation time is later than that of "0002.pcm" (the file
  // system's clock moves in steps of some milliseconds).
  std::ofstream(folder + "/0002.pcm") << "x";
  const uint64_t first = GetFileCreationTime(W(folder + "/0002.pcm"));
  // Bounds the loop below: if no later creation time ever shows up, the order checks fail after 30
  // seconds instead of the test hanging.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    // The file must be removed first, because opening an existing one only truncates it and keeps
    // its creation time.
    std::remove((folder + "/0001.pcm").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ofstream(folder + "/0001.pcm") << "x";
  } while (GetFileCreationTime(W(folder + "/0001.pcm")) <= first &&
           std::chrono::steady_clock::now() < limit);
  // Neither a file with another extension nor a directory whose name ends in .pcm may be listed,
  // which leaves two files.
  std::ofstream(folder + "/note.txt") << "x";
  ::mkdir((folder + "/dir.pcm").c_str(), 0700);
  std::vector<std::wstring> files;
  converter_.ListSplitFiles(W(folder), files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], W(folder + "/0002.pcm"));  // made first
  EXPECT_EQ(files[1], W(folder + "/0001.pcm"));
  // A missing file gives 0, a value earlier than any real creation time.
  EXPECT_EQ(GetFileCreationTime(W(folder + "/missing.pcm")), 0u);
}

TEST_F(VendorMediaTest, SplitterCutsSpeechAtItsPausesInOrder) {
  // Two 35-second tone stretches with a second of silence between them: no part may pass 55 s.
  const std::string source = media_.file("long.wav");
  ASSERT_TRUE(testsupport::RunProgram({"ffmpeg",
                                       "-v",
                                       "error",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:duration=35",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "anullsrc=r=16000:cl=mono:d=1",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=660:duration=35",
                                       "-filter_complex",
                                       "[0][1][2]concat=n=3:v=0:a=1",
                                       "-ar",
                                       "16000",
                                       "-ac",
                                       "1",
                                       "-c:a",
                                       "pcm_s16le",
                                       source}));
  converter_.SetSplitterPath(W(TEST_BINARY_DIR "/app/tools/vad"));
  std::vector<std::wstring> parts;
  ASSERT_TRUE(converter_.SplitAudioByVad(W(source), parts));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], work_.wpath() + L"/split/0001.pcm");
  EXPECT_EQ(parts[1], work_.wpath() + L"/split/0002.pcm");
  // 16000 samples of 2 bytes make 32000 bytes a second. The silence runs from 35 to 36 s, so a
  // first part between 35.0 and 36.1 s was cut inside it, with a little slack at the end.
  const double first = double(GetFileSizeBytes(parts[0])) / 32000;
  EXPECT_GT(first, 35.0);
  EXPECT_LT(first, 36.1);

  // A second split empties the folder first; a splitter that fails gives false.
  converter_.SetSplitterPath(L"/bin/false");
  EXPECT_FALSE(converter_.SplitAudioByVad(W(source), parts));
  // The first split's part must be gone although the second split failed, so old parts cannot pass
  // for new ones.
  struct stat st {};
  EXPECT_NE(::stat((work_.path() + "/split/0001.pcm").c_str(), &st), 0);
}

// Runs the converter against the test server, whose replies can be queued per path and whose
// received requests can be read back. Account name, service keys and AutoUpper are process-wide
// and tests change them, so SetUp sets them before each test, ahead of any conversion.
class VendorServiceTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = W(TEST_BINARY_DIR "/app");
    UseBackendServiceKeys();
    g_accountName = L"";
    g_config.AutoUpper = 0;
    converter_.SetWorkFolder(work_.wpath());
    converter_.SetLongAudioPollInterval(100);
  }
  // Switches capitals off again for tests of other classes in the same process.
  void TearDown() override { g_config.AutoUpper = 0; }

  ScratchFolder data_;
  ScratchFolder work_;
  ScratchFolder media_;
  CMediaConverter converter_;
};
// The result is 0 while the task runs, 1 when it is done and -1 when it failed or the reply is
// unusable. Callers must go by that number and not by the error text, which stays empty for an
// unknown status, an error_code reply or a body that is not JSON.
TEST_F(VendorServiceTest, LongTaskQueryReplies) {
  const char* kPath = "/rpc/2.0/aasr/v1/query";
  auto success = [](const char* tasks) {
    return std::string(R"({"tasks_info":[{"task_id":"t1","task_status":"Success","task_result":)") +
           tasks + "}]}";
  };
  // The strings of all pieces are joined with a full stop between them and none at the end: "."
  // for model 1737, the ideographic one for 1537. With AutoUpper on, 1737 capitalises "hello
  // world" and "fine", which open their pieces, but not "x", which comes second; 1537 ignores the
  // setting.
  const std::string twoPieces =
      success(R"({"detailed_result":[{"res":["hello world"]},{"res":["fine","x"]}]})");
  struct Case {
    std::string reply;
    int devPid;
    bool autoUpper;
    int result;
    std::wstring text;
    std::wstring error;
  } cases[] = {
      {R"({"tasks_info":[{"task_id":"t1","task_status":"Running"}]})", 1737, false, 0, L"", L""},
      {twoPieces, 1737, true, 1, L"Hello world.Fine.x", L""},
      {twoPieces, 1737, false, 1, L"hello world.fine.x", L""},
      {twoPieces, 1537, true, 1, L"hello world\u3002fine\u3002x", L""},
      {success(R"({"result":["a"]})"), 1537, false, 1, L"", L""},  // no detailed result
      {R"({"tasks_info":[{"task_status":"Failure","task_result":{"err_msg":"音频无法读取"}}]})",
       1537, false, -1, L"", L"音频无法读取"},
      {R"({"tasks_info":[{"task_status":"Running"},{"task_status":"Running"}]})", 1537, false, -1,
       L"", L""},
      {R"({"tasks_info":[]})", 1537, false, -1, L"", L""},
      {R"({"tasks_info":[{"task_status":"Paused"}]})", 1537, false, -1, L"", L""},
      {R"({"error_code":110,"error_msg":"Access token invalid"})", 1537, false, -1, L"", L""},
      {"<html>busy</html>", 1537, false, -1, L"", L""},
      {R"({"tasks_info":[{"task_status":{"a":1}}]})", 1537, false, -1, L"", L"JsonFormatErr"},
      {R"({"tasks_info":["Running"]})", 1537, false, -1, L"", L"JsonFormatErr"},
      {success(R"({"detailed_result":[{"res":[["nested"]]}]})"), 1537, false, -1, L"",
       L"JsonFormatErr"},
  };
  for (const Case& c : cases) {
    // Queued right before the query that uses it up, so each row gets its own reply.
    ASSERT_TRUE(server_->PushReply(kPath, c.reply));
    g_config.AutoUpper = c.autoUpper ? 1 : 0;
    // The rows share one converter, so the error of the row before must be taken out first.
    converter_.TakeLastError();
    std::wstring text;
    EXPECT_EQ(converter_.QueryLongAudioTask("token", "t1", text, c.devPid), c.result) << c.reply;
    EXPECT_EQ(text, c.text) << c.reply;
    EXPECT_EQ(converter_.GetLastErrorText(), c.error) << c.reply;
  }
  // The task id goes in as a JSON string, whatever it holds.
  ASSERT_TRUE(server_->ClearRequests());
  std::wstring text;
  // Only the request matters here, so the outcome is ignored. Pasted unescaped into the body, the
  // quote in the id would end the string early and break the JSON.
  converter_.QueryLongAudioTask("token", "a\"b", text, 1537);
  const Json::Value sent = ParseValue(server_->Requests(kPath)[0]["body"].asString());
  EXPECT_EQ(sent["task_ids"][0].asString(), "a\"b");
}

TEST_F(VendorServiceTest, ShortAudioIsRecognisedAndATonesQualityErrorIsKept) {
  const std::string speech = testsupport::MakeSpeechWav(media_.path(), kSentence);
  ASSERT_FALSE(speech.empty());
  // Only checked for being non-empty, since the exact wording is up to the recogniser.
  EXPECT_FALSE(converter_.ConvertShortAudio(W(speech), 1737).empty());
  EXPECT_EQ(converter_.GetLastErrorText(), L"");
  const Json::Value sent = server_->Requests("/server_api");
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value request = ParseValue(sent[0]["body"].asString());
  EXPECT_EQ(request["dev_pid"].asInt(), 1737);
  EXPECT_EQ(request["format"].asString(), "wav");

  // A plain tone holds no speech, so the service answers with err_no 3301. The text is then empty,
  // and only the error text tells this from a successful reply with no words.
  const std::string tone = testsupport::MakeToneWav(media_.path(), 1.0);
  EXPECT_EQ(converter_.ConvertShortAudio(W(tone), 1537), L"");
  EXPECT_EQ(converter_.GetLastErrorText(), L"ErrBaidu3301");

  // The pro recognition always asks for the model 80001.
  EXPECT_FALSE(converter_.ConvertShortAudioFar(W(speech)).empty());
  EXPECT_EQ(ParseValue(server_->Requests("/pro_api")[0]["body"].asString())["dev_pid"].asInt(),
            80001);

  // Wrong account keys: the vendor's own message.
  g_speechSecretKey = std::string("wrong");
  EXPECT_EQ(converter_.ConvertShortAudio(W(speech), 1537), L"");
  EXPECT_EQ(converter_.GetLastErrorText(), L"authentication failed");
}

// Follows the whole long-audio path: upload the audio to storage, fetch a token, create a task
// that names the stored object's address, poll until it is done, then delete the object.
TEST_F(VendorServiceTest, LongAudioRunsATaskOverStoredAudioAndDeletesIt) {
  const std::string speech = testsupport::MakeSpeechWav(media_.path(), kSentence);
  ASSERT_FALSE(speech.empty());
  g_config.AutoUpper = 1;
  const std::wstring text = converter_.ConvertAudioLongTime(W(speech), 1737);
  // More than one character is required before text[0] is read below.
  ASSERT_GT(text.size(), 1u);
  EXPECT_TRUE(text[0] >= L'A' && text[0] <= L'Z') << text;  // English, capitalised

  const Json::Value token = server_->Requests("/oauth/2.0/token");
  ASSERT_EQ(token.size(), 1u);
  for (const auto& header : token[0]["headers"])  // no credential of our back end to the vendor
    EXPECT_NE(header[0].asString(), "Authorization");
  const Json::Value create = server_->Requests("/rpc/2.0/aasr/v1/create");
  ASSERT_EQ(create.size(), 1u);
  const Json::Value request = ParseValue(create[0]["body"].asString());
  EXPECT_EQ(request["pid"].asInt(), 1737);
  EXPECT_EQ(request["rate"].asInt(), 16000);
  // The delete belongs to the conversion itself; the caller has nothing to tidy up in storage.
  EXPECT_EQ(server_->Requests("/storage/v1/delete").size(), 1u);
  // The object is gone: the stored address reads nothing any more.
  EXPECT_EQ(testsupport::BackendServer::Fetch(request["speech_url"].asString()).status, 404);

  // Another model goes as 80001, with the bucket of the signed-in account.
  ASSERT_TRUE(server_->ClearRequests());
  // The converter already exists at this point, so the account name has to be read at the time of
  // the call, not when the converter is made.
  g_accountName = L"13800138000";
  converter_.ConvertAudioLongTime(W(speech), 1837);
  const Json::Value again = server_->Requests("/rpc/2.0/aasr/v1/create");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(ParseValue(again[0]["body"].asString())["pid"].asInt(), 80001);
  EXPECT_NE(server_->Requests("/storage/v1/put")[0]["target"].asString().find("bucket=13800138000"),
            std::string::npos);
}

// Both failures end the conversion with an empty text before the vendor is asked for a task, but
// only the expired account leaves an error text.
TEST_F(VendorServiceTest, LongAudioStopsAtAnExpiredStorageAccountOrAFailedUpload) {
  const std::string tone = testsupport::MakeToneWav(media_.path(), 1.0);
  // Takes the place of the storage's own answer to the next upload; code 1001 in the body is what
  // marks the account as expired.
  ASSERT_TRUE(server_->PushReply("/storage/v1/put", R"({"code":1001,"message":"overdue"})"));
  EXPECT_EQ(converter_.ConvertAudioLongTime(W(tone), 1537), L"");
  EXPECT_EQ(converter_.GetLastErrorText(), L"ErrBaiduYunDue");
  // The upload comes before the token request, so a refused upload must leave no token request
  // behind.
  EXPECT_EQ(server_->Requests("/oauth/2.0/token").size(), 0u);

  // Without this the expiry error from above would remain and hide that a failed upload sets none.
  converter_.TakeLastError();
  g_storageSecretKey = std::string("wrong");
  EXPECT_EQ(converter_.ConvertAudioLongTime(W(tone), 1537), L"");
  EXPECT_EQ(converter_.GetLastErrorText(), L"");
  EXPECT_EQ(server_->Requests("/rpc/2.0/aasr/v1/create").size(), 0u);
  EXPECT_EQ(CObjectStorageClient::ErrorName(403), "SignatureMismatch");
}

}  // namespace
