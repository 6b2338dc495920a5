// The speech-host road of the engine against the stand-in back end: real requests, scripted
// replies where a case needs a reply the real host would not give.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/HmacSha256.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "online/SavedAccount.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SpeechHostReplies.h"
#include "support/gtest/BackendSuite.h"

namespace {

// Checks how CAudioEngine uploads a sound file, asks the host for its text and reports progress to
// a window. The fixture gives each test an engine with a fixed clock and a wait that only records
// its length, so polling runs at full speed. Tests script the upload and print replies first, then
// call Convert, which runs ConvertOnline on a worker while the test thread handles its messages.
// Afterwards they compare the progress collected by the window, the recorded waits and the
// server's request log. Those lists and the log keep growing, so a test that converts more than
// once clears what it counts in between.
constexpr const char* kUpload = testsupport::kSpeechUploadPath;
constexpr const char* kPrint = testsupport::kSpeechPrintPath;
// The engine's clock is pinned to this value, so the "t" field and the signature made over it can
// be compared exactly.
constexpr int64_t kNow = 1700000000123;

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

// One WM_CONVERT_PROGRESS as the window saw it. The message carries only the item and the final
// mark (1 on the closing message, 0 on partial ones); the text is read from the engine while the
// message is handled.
struct Progress {
  WPARAM item;
  LPARAM final;
  std::wstring text;
};

std::string UploadReply(int isConvert) { return testsupport::SpeechUploadReply(isConvert); }
using testsupport::SpeechPrintReply;
std::string PrintReply(bool complete, const std::string& txt) {
  return SpeechPrintReply(complete, txt);
}
// A reply that the polling tests count as one failed query.
const std::string kFailedQuery = R"({"result":0,"msg":"busy"})";

// Shared set-up for the engine tests. An ASSERT that fails in SetUp returns early and leaves
// window_ null, which is why TearDown tests it.
class SpeechClientTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = W(TEST_BINARY_DIR "/app");
    // The account name is a global that goes out as the "username" field and into the signed text,
    // so it is emptied before and after each test to keep one test's name out of the next.
    g_accountName = L"";

    engine_ = std::make_unique<CAudioEngine>(L"");
    engine_->SetRequestContext(testsupport::TestSpeechContext());
    engine_->SetClockFunction([] { return kNow; });
    // Nothing really waits here. The length is stored before onSleep_ runs, so the hook receives 1
    // for the first wait, 2 for the second, and can act at a chosen one.
    engine_->SetSleepFunction([this](int ms) {
      sleeps_.push_back(ms);
      if (onSleep_) onSleep_(static_cast<int>(sleeps_.size()));
    });
    window_ = CreateMessageTarget([this](UINT msg, WPARAM w, LPARAM l, bool&) -> LRESULT {
      // The text is copied now because the engine replaces it at the next step. The tests that
      // expect a different text for each message rely on the worker not moving on until this
      // handler has returned.
      if (msg == WM_CONVERT_PROGRESS) progress_.push_back({w, l, engine_->GetPartialText()});
      return 0;
    });
    engine_->SetNotifyWindow(window_);
  }

  void TearDown() override {
    // The window goes first, because its handler reads engine_.
    if (window_) DestroyMessageTarget(window_);
    engine_.reset();
    g_accountName = L"";
  }

  // Runs a conversion on a worker while this (the UI) thread handles its messages.
  bool Convert(const std::wstring& path, int seconds = 3, int item = 10, int timeoutMs = 60000) {
    // Atomic because the worker sets it while this thread polls it. The plain result needs no such
    // care: it is read only after the join.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
      result = engine_->ConvertOnline(path, seconds, "en-us", item);
      done = true;
    });
    if (!PumpMessagesUntil([&] { return done.load(); }, timeoutMs)) {
      ADD_FAILURE() << "the conversion did not end within " << timeoutMs << " ms";
      // Stopped, it ends; its progress is still sent to this thread, which must keep handling it.
      engine_->SetStopFlag(true);
      // Handling goes on without a time limit here. Joining straight away could hang, with the
      // worker waiting for this thread to take a message and this thread waiting for the worker.
      PumpMessagesUntil([&] { return done.load(); }, -1);
    }
    worker.join();
    return result;
  }

  std::wstring Tone() {
    const std::string path = testsupport::MakeToneWav(data_.path(), 1.0);
    // EXPECT rather than ASSERT, since gtest's fatal checks can be used only in functions that
    // return void.
    EXPECT_FALSE(path.empty());
    return W(path);
  }

  // Any file will do where the upload's reply is scripted.
  std::wstring Dummy() {
    const std::string path = data_.file("dummy.bin");
    if (FILE* f = fopen(path.c_str(), "wb")) {
      fputs("not really audio", f);
      fclose(f);
    }
    return W(path);
  }

  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  void Script(const char* path, const std::vector<std::string>& replies) {
    ASSERT_TRUE(testsupport::ScriptReplies(*server_, path, replies));
  }

  ScratchFolder data_;
  std::unique_ptr<CAudioEngine> engine_;
  HWND window_ = nullptr;
  std::vector<Progress> progress_;
  std::vector<int> sleeps_;
  // Called after each recorded wait when set; tests use it to raise the stop flag at a known point
  // of a conversion.
  std::function<void(int)> onSleep_;
};

// Returns the first part with that name. A missing part records a failure as well as returning "",
// so a check for an empty value, such as "adid", still tells a field sent empty from one not sent
// at all.
std::string PartContent(const Json::Value& request, const std::string& name) {
  for (const auto& part : request["parts"])
    if (part["name"].asString() == name) return part["content"].asString();
  ADD_FAILURE() << "no part " << name;
  return {};
}

TEST_F(SpeechClientTest, UploadSendsSignedEscapedFields) {
  // The space and the plus sign make the escaped form differ from the raw one: the field must read
  // "ann%20lee%2B1" while the signed text keeps "ann lee+1".
  g_accountName = L"ann lee+1";
  std::string md5;
  int converted = -1;
  ASSERT_TRUE(engine_->UploadAudio(Tone(), 7, "en-us", md5, converted));
  EXPECT_FALSE(md5.empty());  // the real host checked the signature and took the file
  EXPECT_EQ(converted, 0);

  const Json::Value log = server_->Requests(kUpload);
  ASSERT_EQ(log.size(), 1u);
  const Json::Value& request = log[0];
  std::vector<std::string> names;
  for (const auto& part : request["parts"]) names.push_back(part["name"].asString());
  // Sorted because only the set of names matters here; the order on the wire has its own test.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"adid", "audio_lenth", "file", "language",
                                             "need_split", "partner_id", "platform", "product_id",
                                             "s", "t", "uid", "username", "version"}));
  EXPECT_EQ(PartContent(request, "audio_lenth"), "7");
  EXPECT_EQ(PartContent(request, "need_split"), "0");
  EXPECT_EQ(PartContent(request, "product_id"), "61");
  EXPECT_EQ(PartContent(request, "platform"), "windows");
  EXPECT_EQ(PartContent(request, "t"), std::to_string(kNow));
  EXPECT_EQ(PartContent(request, "adid"), "");
  EXPECT_EQ(PartContent(request, "username"), "ann%20lee%2B1");  // values go escaped

  // Empty values (adid, partner_id) are left out of the signed text, which runs in key order.
  const std::string signedText =
      "audio_lenth=7&language=en-us&need_split=0&platform=windows&product_id=61&t=" +
      std::to_string(kNow) + "&uid=0123456789ABCDEF&username=ann lee+1&version=215";
  const std::string s = PartContent(request, "s");
  // The expected signature is worked out apart from the engine: the service key is Base64-decoded
  // to give the HMAC key, and the digest is Base64-encoded again.
  const std::vector<uint8_t> digest =
      HmacSha256(Base64DecodeString(testsupport::BackendServer::ServiceKey("SK2")), signedText);
  EXPECT_EQ(s, Base64Encode(digest.data(), digest.size()));
  // A SHA-256 digest is 32 bytes, which standard Base64 turns into 44 characters ending in "=".
  // Escaping would make that "%3D", so a "%" would show that the signature had been escaped like
  // the other fields.
  EXPECT_EQ(s.find('%'), std::string::npos);  // "s" goes raw
}

TEST_F(SpeechClientTest, BuiltEngineSignsWithTheLanguageDataKey) {
  // The identity is set only around the constructor and cleared before the upload. The upload must
  // still carry these values, so an engine has to take its identity when it is built, not when it
  // sends.
  SetSpeechRequestIdentity("ad-1", "68", "FEDCBA9876543210");
  CAudioEngine engine(L"");  // key "SK2" from the language data beside the program
  SetSpeechRequestIdentity("", "", "");
  std::string md5;
  int converted = -1;
  EXPECT_TRUE(engine.UploadAudio(Tone(), 1, "en-us", md5, converted));
  const Json::Value log = server_->Requests(kUpload);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(PartContent(log[0], "adid"), "ad-1");
  EXPECT_EQ(PartContent(log[0], "partner_id"), "68");
  EXPECT_EQ(PartContent(log[0], "uid"), "FEDCBA9876543210");
}

TEST_F(SpeechClientTest, FieldsTravelInKeyOrderAfterTheFile) {
  // A bare listener that notes the part names as they arrive.
  httplib::Server listener;
  // The handlers run on the listener's threads, so the map is guarded while it serves. The checks
  // read it without the lock, after serving has been joined.
  std::mutex lock;
  std::map<std::string, std::vector<std::string>> names;  // part names as they arrived
  auto capture = [&](const std::string& reply) {
    return [&, reply](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& read) {
      std::vector<std::string> arrived;
      // The first callback runs once per part, in order of arrival, and notes the name; the second
      // throws the content away. Both return true because false would break off the reading.
      read(
          [&](const httplib::MultipartFormData& part) {
            arrived.push_back(part.name);
            return true;
          },
          [](const char*, size_t) { return true; });
      std::lock_guard<std::mutex> hold(lock);
      names[request.path] = arrived;
      response.set_content(reply, "application/json");
    };
  };
  listener.Post(kUpload, capture(UploadReply(0)));
  listener.Post(kPrint, capture(PrintReply(true, "data:done")));
  // Binding is separate from listening so that the port is known in time to be written to
  // service.ini.
  const int port = listener.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { listener.listen_after_bind(); });
  // Replaces the address SetUp put there. The engine already exists, so this works only as long as
  // it looks up the host after its construction. The temporary stream closes at the end of the
  // statement, so the file is complete before Convert starts.
  std::ofstream(data_.file("service.ini"))
      << "[Hosts]\nSpeechHost=http://127.0.0.1:" << port << "\n";

  EXPECT_TRUE(Convert(Dummy()));
  // Must come before the join: listen_after_bind returns only once the listener is stopped.
  listener.stop();
  serving.join();

  EXPECT_EQ(names[kUpload],
            (std::vector<std::string>{"file", "adid", "audio_lenth", "language", "need_split",
                                      "partner_id", "platform", "product_id", "s", "t", "uid",
                                      "username", "version"}));
  EXPECT_EQ(names[kPrint],
            (std::vector<std::string>{"adid", "language", "md5_str", "partner_id", "platform",
                                      "product_id", "s", "t", "uid", "username", "version"}));
  EXPECT_EQ(engine_->GetPartialText(), L"done");
}

TEST_F(SpeechClientTest, SignatureLeavesOutFileFieldsAndEndsAtNul) {
  // The order given, the "file", "mask" and "images" fields and the empty "c" must all make no
  // difference, which leaves a=1 and b=2 to be signed.
  CAudioEngine::RequestParams a{{"b", "2"},    {"a", "1"},      {"file", "x"},
                                {"mask", "m"}, {"images", "i"}, {"c", ""}};
  CAudioEngine::RequestParams b{{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(engine_->MakeSignature(a), engine_->MakeSignature(b));
  // The length 4 is needed to carry the NUL into the string. The signed text would be "a=1", NUL,
  // "zz&b=2"; it ends at the NUL, so "b" is lost too and the result equals that of a=1 alone.
  CAudioEngine::RequestParams nul{{"a", std::string("1\0zz", 4)}, {"b", "2"}};
  CAudioEngine::RequestParams cut{{"a", "1"}};
  EXPECT_EQ(engine_->MakeSignature(nul), engine_->MakeSignature(cut));
}

TEST_F(SpeechClientTest, UploadReplyTable) {
  const std::wstring networkError = GetLangText(L"NetworkError");
  ASSERT_FALSE(networkError.empty());  // the build's language data beside the program
  // The rows fall into three groups. A reply that is not a JSON object at all (empty, HTML, an
  // array) gives the network error text. One that starts as an object but is malformed or has a
  // value of the wrong kind, such as "1" for 1, fails with no text. A refusal with a string "msg"
  // gives that message, with an invalid byte turned into U+FFFD.
  const struct {
    std::string reply;
    bool ok;
    std::wstring lastError;
  } cases[] = {
      {"", false, networkError},
      {"<html>Bad gateway</html>", false, networkError},
      {"{not json", false, L""},
      {R"({"result":0,"msg":"\u97f3\u9891\u683c\u5f0f\u9519\u8bef"})", false,
       L"\u97f3\u9891\u683c\u5f0f\u9519\u8bef"},
      {"{\"result\":0,\"msg\":\"bad \xff byte\"}", false, L"bad \ufffd byte"},
      {R"({"result":"1","md5_code":"m","is_convert":0})", false, L""},
      {R"({"result":1,"md5_code":5,"is_convert":0})", false, L""},
      {R"({"result":1,"md5_code":"m","is_convert":"1"})", false, L""},
      {R"({"result":0,"msg":["x"]})", false, L""},
      {R"(["result",1])", false, networkError},
      {"{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", false, L""},
      {R"({"result":1,"md5_code":"m","is_convert":1})", true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Script(kUpload, {c.reply});
    std::string md5;
    int converted = -1;
    EXPECT_EQ(engine_->UploadAudio(Dummy(), 3, "en-us", md5, converted), c.ok);
    EXPECT_EQ(engine_->GetLastErrorText(), c.lastError);
    if (c.ok) {
      EXPECT_EQ(md5, "m");
      EXPECT_EQ(converted, 1);
    }
    // Only a conversion's start clears the last error.
    Script(kUpload, {"{bad"});
    // Also resets the engine for the next row: "{bad" sets no error text of its own, so what
    // remains is the cleared text, and rows that expect an empty error don't see the one before.
    EXPECT_FALSE(Convert(Dummy()));
    EXPECT_EQ(engine_->GetLastErrorText(), L"");
  }
}

TEST_F(SpeechClientTest, ParseFinalTextTable) {
  // Five characters are dropped from the front whatever they are, so "abc" is too short and gives
  // nothing. In the first row "data:" goes, the text runs up to the line break before "time:", and
  // the timings stop at the closing bracket, without "END".
  const struct {
    std::string txt, text, timings;
  } cases[] = {
      {"data:hello\ntime:[{\"Word\":\"hello\"}]\nEND", "hello", "[{\"Word\":\"hello\"}]"},
      {"data:hello\ntime:[{\"Word\":\"hello\"}]", "hello", "[{\"Word\":\"hello\"}]"},
      {"XXXX:hi\ntime:[{}]", "hi", "[{}]"},  // the prefix is dropped unread
      {"data:\ntime:[{}]", "", "[{}]"},
      {"data:two words", "two words", ""},
      {"data:x\ntime:[]", "x\ntime:[]", ""},  // only an array of objects counts as timings
      {"abc", "", ""},
      {"data:", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that both outputs are overwritten, even when the input yields
    // nothing.
    std::string text = "old", timings = "old";
    CAudioEngine::ParseFinalText(c.txt, text, timings);
    EXPECT_EQ(text, c.text) << c.txt;
    EXPECT_EQ(timings, c.timings) << c.txt;
  }
}

TEST_F(SpeechClientTest, PollingSequences) {
  const std::string final =
      PrintReply(true,
                 "data:abc def\ntime:[{\"Word\":\"abc\",\"Offset\":0,\"Duration\":"
                 "5000000},{\"Word\":\"def\",\"Offset\":5000000,\"Duration\":1000}]\nEND");
  // Three failures in a row end the polling, and a partial with text starts the count again. In
  // the second case the count goes 1, 2, back to 0 at "abc", then 1, 2, and the final reply still
  // succeeds. A partial of just "data:" neither resets the count nor sends progress, so the
  // failure after it is the third. Unlike a final text, a partial without the prefix is kept
  // whole: "xyz" stays "xyz".
  const struct {
    const char* name;
    std::vector<std::string> replies;
    bool result;
    std::vector<std::wstring> partials;
  } cases[] = {
      {"two failures then success", {kFailedQuery, "", final}, true, {}},
      {"failures reset by a partial",
       {kFailedQuery, "<html>", PrintReply(false, "data:abc"), kFailedQuery, "{bad", final},
       true,
       {L"abc"}},
      {"three failures", {kFailedQuery, kFailedQuery, kFailedQuery}, false, {}},
      {"an empty partial keeps the count",
       {kFailedQuery, kFailedQuery, PrintReply(false, "data:"), kFailedQuery},
       false,
       {}},
      {"wrong kinds fail",
       {R"({"result":1,"is_complete":1,"txt":"data:x"})",
        R"({"result":1,"is_complete":false,"txt":{}})",
        R"({"result":true,"is_complete":false,"txt":"x"})"},
       false,
       {}},
      {"partial without prefix", {PrintReply(false, "xyz"), final}, true, {L"xyz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's log outlives a conversion; without this the query count below would include
    // earlier cases.
    ASSERT_TRUE(server_->ClearRequests());
    progress_.clear();
    sleeps_.clear();
    // is_convert 0 means the text is not ready yet, which puts the conversion on the polling road.
    Script(kUpload, {UploadReply(0)});
    Script(kPrint, c.replies);
    EXPECT_EQ(Convert(Dummy()), c.result);

    std::vector<std::wstring> partials;
    for (const auto& p : progress_) {
      EXPECT_EQ(p.item, 10u);
      if (p.final == 0) partials.push_back(p.text);
    }
    EXPECT_EQ(partials, c.partials);
    const size_t queries = server_->Requests(kPrint).size();
    EXPECT_EQ(sleeps_, std::vector<int>(queries, 1000));  // one second before each query
    if (c.result) {
      ASSERT_FALSE(progress_.empty());
      EXPECT_EQ(progress_.back().final, 1);
      EXPECT_EQ(progress_.back().text, L"abc def");
      EXPECT_EQ(engine_->GetPartialText(), L"abc def");
      const auto entries = engine_->GetSrtEntries();
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].index, 1);
      EXPECT_EQ(entries[1].text, L"def");
      // Segments are asked for from 0 although an entry's own index starts at 1. Two entries make
      // 2 the first position past the end, and that and -1 give an empty text.
      EXPECT_EQ(engine_->GetSegmentText(0), L"abc");
      EXPECT_EQ(engine_->GetSegmentText(2), L"");
      EXPECT_EQ(engine_->GetSegmentText(-1), L"");
    } else {
      for (const auto& p : progress_) EXPECT_EQ(p.final, 0);
    }
  }
}

// 25 characters, not all ASCII, so steps are by characters and not by bytes.
const std::wstring kCached =
    L"\u4e00\u4e8c\u4e09\u56db\u4e94abcde\u516d\u4e03\u516b\u4e5d\u5341fghij\u00e9\u00e8\u00ea"
    L"\u00eb\u00e0";

std::string CachedFinal() {
  // The three timed entries are independent of how much text has been shown, so tests can tell a
  // complete entry list from a text that was cut short.
  return PrintReply(
      true,
      "data:" + text::ToUtf8(kCached) +
          "\ntime:[{\"Word\":\"a\",\"Offset\":0,\"Duration\":10},{\"Word\":\"b\",\"Offset\":10,"
          "\"Duration\":10},{\"Word\":\"c\",\"Offset\":20,\"Duration\":10}]");
}

TEST_F(SpeechClientTest, CachedTextIsRevealedTenCharactersASecond) {
  ASSERT_EQ(kCached.size(), 25u);
  // is_convert 1 says the host already has the text. The first query then goes out with no wait,
  // and a complete answer is shown in steps.
  Script(kUpload, {UploadReply(1)});
  Script(kPrint, {CachedFinal()});
  ASSERT_TRUE(Convert(Dummy(), 3, 11));

  ASSERT_EQ(progress_.size(), 3u);
  EXPECT_EQ(progress_[0].text, kCached.substr(0, 10));
  EXPECT_EQ(progress_[1].text, kCached.substr(0, 20));
  EXPECT_EQ(progress_[2].text, kCached);
  EXPECT_EQ(progress_[0].final, 0);
  EXPECT_EQ(progress_[1].final, 0);
  EXPECT_EQ(progress_[2].final, 1);
  EXPECT_EQ(progress_[2].item, 11u);
  // The 25 characters appear as 10, 20 and 25 with one wait between steps: two waits for three
  // messages, none before the query and none after the last step.
  EXPECT_EQ(sleeps_, (std::vector<int>{1000, 1000}));
  EXPECT_EQ(server_->Requests(kPrint).size(), 1u);
  EXPECT_EQ(engine_->GetSrtEntries().size(), 3u);
}

TEST_F(SpeechClientTest, StopDuringRevealKeepsWhatWasShownAndAllEntries) {
  Script(kUpload, {UploadReply(1)});
  Script(kPrint, {CachedFinal()});
  // Stops at the first wait, when 10 characters are out. The conversion still returns true, but no
  // message with the final mark follows.
  onSleep_ = [this](int) { engine_->SetStopFlag(true); };
  ASSERT_TRUE(Convert(Dummy()));
  ASSERT_EQ(progress_.size(), 1u);
  EXPECT_EQ(progress_[0].final, 0);
  EXPECT_EQ(engine_->GetPartialText(), kCached.substr(0, 10));
  EXPECT_EQ(engine_->GetSrtEntries().size(), 3u);
}

TEST_F(SpeechClientTest, CachedPartialGoesOnPollingAndFailedFirstQueryEnds) {
  Script(kUpload, {UploadReply(1)});
  Script(kPrint, {PrintReply(false, "data:so far"), CachedFinal()});
  ASSERT_TRUE(Convert(Dummy()));
  ASSERT_EQ(progress_.size(), 2u);
  EXPECT_EQ(progress_[0].text, L"so far");
  EXPECT_EQ(progress_[1].text, kCached);  // polled text comes whole, no reveal
  // Two queries but one wait: the first is sent at once, and only the polling after it is paced.
  EXPECT_EQ(sleeps_, (std::vector<int>{1000}));

  progress_.clear();
  ASSERT_TRUE(server_->ClearRequests());
  Script(kUpload, {UploadReply(1)});
  // The allowance of three failures belongs to polling; a cached text whose first query fails ends
  // the conversion after that one query.
  Script(kPrint, {kFailedQuery});
  EXPECT_FALSE(Convert(Dummy()));
  EXPECT_EQ(server_->Requests(kPrint).size(), 1u);
  EXPECT_TRUE(progress_.empty());
}

TEST_F(SpeechClientTest, StopWhilePollingEndsAfterTheCurrentQuery) {
  Script(kUpload, {UploadReply(0)});
  Script(kPrint, {PrintReply(false, "data:one"), PrintReply(false, "data:one two")});
  // The flag is raised in the wait before the second query. That query is still sent and its text
  // "one two" kept, but no third follows and the result is false.
  onSleep_ = [this](int count) {
    if (count == 2) engine_->SetStopFlag(true);
  };
  EXPECT_FALSE(Convert(Dummy()));
  EXPECT_EQ(server_->Requests(kPrint).size(), 2u);
  EXPECT_EQ(engine_->GetPartialText(), L"one two");
  // The next conversion starts with the flag cleared and an empty text and entry list.
  onSleep_ = nullptr;
  progress_.clear();
  Script(kUpload, {UploadReply(0)});
  Script(kPrint, {CachedFinal()});
  EXPECT_TRUE(Convert(Dummy()));
  EXPECT_EQ(engine_->GetPartialText(), kCached);
  EXPECT_EQ(engine_->GetSrtEntries().size(), 3u);
}

// A host whose recognition queue is full answers the upload that it is busy: the conversion
// fails with the host's words as the reason the program shows.
TEST_F(SpeechClientTest, BusyHostEndsTheConversionWithItsMessage) {
  testsupport::BackendServer busy(true, {"--queue", "0"});
  ASSERT_TRUE(busy.running()) << busy.error();
  // Overwrites the address from SetUp, so the existing engine talks to this server, whose queue
  // has no room.
  ASSERT_TRUE(busy.WriteServiceIni(data_.path()));
  EXPECT_FALSE(Convert(Tone(), 1));
  EXPECT_EQ(engine_->GetLastErrorText(),
            L"\u670d\u52a1\u5668\u7e41\u5fd9\uff0c\u8bf7\u7a0d\u540e\u518d\u8bd5");
  // The failure comes at the upload, before there is any text to report.
  EXPECT_TRUE(progress_.empty());
}

TEST_F(SpeechClientTest, SpokenFileComesBackAsTextWithOrderedEntries) {
  const std::string wav =
      testsupport::MakeSpeechWav(data_.path(), "hello world. this is a test of speech.");
  ASSERT_FALSE(wav.empty());
  engine_->SetSleepFunction(nullptr);  // the real one-second pace
  // Longer limit than the default, since both the recognition and the waits between queries take
  // real time.
  ASSERT_TRUE(Convert(W(wav), 4, 10, 120000)) << text::ToUtf8(engine_->GetLastErrorText());

  const std::wstring text = engine_->GetPartialText();
  // espeak's voice is hard for the recogniser and its words vary with what it heard before,
  // so the text is checked against its own entries, not against the script.
  EXPECT_FALSE(text.empty());
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back().final, 1);
  EXPECT_EQ(progress_.back().text, text);
  const auto entries = engine_->GetSrtEntries();
  ASSERT_FALSE(entries.empty());
  // Moves past each word found, so a word spoken twice must appear twice in the text. It stays put
  // when a word is missing, so one miss does not fail the words after it.
  size_t searchFrom = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].index, static_cast<int>(i) + 1);
    EXPECT_LE(entries[i].start, entries[i].end);
    // The first entry has no predecessor, and i - 1 would wrap round for an unsigned 0. Equal
    // starts are allowed.
    if (i) {
      EXPECT_LE(entries[i - 1].start, entries[i].start);
    }
    // Each word is found in the text after the one before it.
    const size_t at = text.find(entries[i].text, searchFrom);
    EXPECT_NE(at, std::wstring::npos) << text::ToUtf8(entries[i].text);
    if (at != std::wstring::npos) searchFrom = at + entries[i].text.size();
  }
}

}  // namespace
