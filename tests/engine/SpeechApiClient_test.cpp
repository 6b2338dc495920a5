// The first speech service's client against its stand-in.
#include "engine/SpeechApiClient.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <thread>

#include "common/AppEnv.h"
#include "common/Config.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/VendorKeys.h"
#include "support/gtest/BackendSuite.h"

namespace {

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

TEST(UrlEscapeTest, EscapePercentTable) {
  // Escapes use lower-case hexadecimal and work byte by byte, so one three-byte UTF-8 character
  // becomes three escapes. The row with a zero byte gives its length explicitly, since a plain
  // literal would end there.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"aZ09!'()*-./:_~", "aZ09!'()*-./:_~"},
      {"ab+/cd==", "ab%2b/cd%3d%3d"},  // a signature: the slash stays
      {"a b&c=d%", "a%20b%26c%3dd%25"},
      {"\xe4\xbd\xa0", "%e4%bd%a0"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEscapePercent(c.in), c.out) << c.in;
  // The result is cut at 262,144 bytes, never in the middle of an escape.
  EXPECT_EQ(UrlEscapePercent(std::string(300000, 'a')).size(), 262144u);
  // Each blank becomes three bytes, and 262144 / 3 leaves room for 87381 whole escapes, which is
  // 262143 bytes; one byte of the limit stays unused.
  const std::string cut = UrlEscapePercent(std::string(100000, ' '));
  EXPECT_EQ(cut.size(), 262143u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "%20");
}

TEST(UrlEscapeTest, UnescapeTable) {
  // Both cases of hexadecimal digit are read, and a plus stays a plus, unlike in form decoding. A
  // malformed escape ends the text there, so "cut%zz!" loses its last character as well.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"ab%2b%2F%3d", "ab+/="},
      {"%e4%BD%a0x", "\xe4\xbd\xa0x"},
      {"plain+text", "plain+text"},
      {"cut%2", "cut"},        // malformed at the end
      {"cut%zz!", "cut"},      // not hexadecimal
      {"nul%00after", "nul"},  // the byte 0 ends the text
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlUnescapeText(c.in), c.out) << c.in;
  // The escaped form has to come back unchanged, including a blank, a plus and a control byte.
  EXPECT_EQ(UrlUnescapeText(UrlEscapePercent("a b+c/d=\x01")), "a b+c/d=\x01");
  EXPECT_EQ(UrlUnescapeText(std::string(300000, 'x')).size(), 262144u);
}

class SpeechApiClientTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = W(TEST_BINARY_DIR "/app");
    UseBackendServiceKeys();
    g_accountName = L"user & co";  // escaped in the address, signed as it is
    g_config.SplitAudio = 0;
    // A short pause between status requests keeps the polling tests quick.
    client_.pollIntervalMs = 100;
  }
  // These globals outlive the fixture, so they are reset before another test can pick them up.
  void TearDown() override {
    g_accountName = L"";
    g_config.SplitAudio = 0;
  }
  ScratchFolder data_;
  ScratchFolder media_;
  CSpeechApiClient client_;
};
TEST_F(SpeechApiClientTest, RecognisesAnUploadedFileThroughItsTask) {
  const std::string speech = testsupport::MakeSpeechWav(
      media_.path(), "hello world. this is a test of the speech recognition system.");
  ASSERT_FALSE(speech.empty());
  const std::wstring text = client_.Recognize(W(speech), 1837, nullptr);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(client_.error, "");
  EXPECT_EQ(client_.model, 80001);
  // The checks include the separators around each value: an unescaped "&" in the account name
  // would end the parameter early, and a longer number would not match the model.
  const std::string start = server_->Requests("/api/speech/speech2text")[0]["target"].asString();
  EXPECT_NE(start.find("&pid=80001&"), std::string::npos) << start;
  EXPECT_NE(start.find("?advanced=1&"), std::string::npos) << start;
  EXPECT_NE(start.find("&u=user%20%26%20co&"), std::string::npos) << start;
  // How many polls are needed depends on timing, so just the lower bound is checked.
  EXPECT_GE(server_->Requests("/api/speech/getStatus").size(), 1u);
}

TEST_F(SpeechApiClientTest, ModelAndSplitSettingReachTheStartRequest) {
  const std::string tone = testsupport::MakeToneWav(media_.path(), 0.5);
  // The split setting is sent inverted: 0 gives advanced=1, and 1 gives advanced=0. Model 1837
  // goes out as 80001, while 1737 and 1537 pass through unchanged.
  struct Case {
    int devPid;
    int split;
    std::string pid;
    std::string advanced;
  } cases[] = {{1737, 0, "1737", "1"}, {1537, 1, "1537", "0"}, {1837, 1, "80001", "0"}};
  for (const Case& c : cases) {
    // The check below reads the first recorded request, so the previous case's requests must go
    // first.
    ASSERT_TRUE(server_->ClearRequests());
    g_config.SplitAudio = c.split;
    // A prepared success reply supplies the text, so a plain tone is enough and no speech has to
    // be recognised.
    ASSERT_TRUE(
        server_->PushReply("/api/speech/getStatus",
                           R"({"status":"success","data":{"status":"SUCCESS","data":["ok"]}})"));
    EXPECT_EQ(client_.Recognize(W(tone), c.devPid, nullptr), L"ok");
    const std::string target = server_->Requests("/api/speech/speech2text")[0]["target"].asString();
    EXPECT_NE(target.find("advanced=" + c.advanced + "&"), std::string::npos) << target;
    EXPECT_NE(target.find("&pid=" + c.pid + "&"), std::string::npos) << target;
  }
}

TEST_F(SpeechApiClientTest, RefusedUploadKeepsTheServiceMessage) {
  const std::string tone = testsupport::MakeToneWav(media_.path(), 0.5);
  ASSERT_TRUE(server_->PushReply("/api/speech/upload",
                                 R"({"status":"fail","data":{"code":7,"message":"额度已用完"}})"));
  EXPECT_EQ(client_.Recognize(W(tone), 1537, nullptr), L"");
  EXPECT_EQ(client_.error, "额度已用完");
  // A refused upload ends the call before a task is started.
  EXPECT_TRUE(server_->Requests("/api/speech/speech2text").empty());

  // A reply that is not JSON, and a failed status, end with no text and no message.
  ASSERT_TRUE(server_->PushReply("/api/speech/upload", "<html>"));
  EXPECT_EQ(client_.Recognize(W(tone), 1537, nullptr), L"");
  // The same client still held the earlier message, so this also shows that a new call clears it.
  EXPECT_EQ(client_.error, "");
  ASSERT_TRUE(server_->PushReply("/api/speech/getStatus",
                                 R"({"status":"success","data":{"status":"failed"}})"));
  EXPECT_EQ(client_.Recognize(W(tone), 1537, nullptr), L"");
}

TEST_F(SpeechApiClientTest, CancelStopsBeforeTheNextPoll) {
  const std::string tone = testsupport::MakeToneWav(media_.path(), 0.5);
  // Set before the call begins. The upload and the start request still go out, and the flag takes
  // effect before the first status request, hence one start and no polls.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(client_.Recognize(W(tone), 1537, &cancel), L"");
  EXPECT_EQ(server_->Requests("/api/speech/speech2text").size(), 1u);
  EXPECT_TRUE(server_->Requests("/api/speech/getStatus").empty());
}

}  // namespace
