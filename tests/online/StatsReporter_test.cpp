#include "online/StatsReporter.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/AppEnv.h"
#include "online/SavedAccount.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/StatsReporterAtBackend.h"
#include "support/gtest/BackendSuite.h"

using testsupport::BackendServer;

namespace {

// ExpectedRecord spells out this same name, so the two must change together. Its spaces, slash and
// brackets also test the escaping of the error file's fields.
const char kLinuxOsName[] = "Debian GNU/Linux 12 (bookworm)";

// The reporter set up as start-up sets it up, against the stand-in back end's statistics host.
class StatsReporterTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    testsupport::PointStatsReporterAt(reporter_, *server_);
    reporter_.SetChannelCode(L"68");
    reporter_.SetVersion(L"2.1.5");
    reporter_.SetMachineCode(L"0123456789ABCDEF");
    reporter_.SetOs(text::FromUtf8(kLinuxOsName));
  }
  // A background send may still be using the reporter, so its thread must end before the members
  // are destroyed.
  void TearDown() override { reporter_.WaitSendThread(); }

  // What the statistics host kept since the server started, from index `from` on.
  Json::Value Kept() const {
    Json::Value value;
    Json::Reader().parse(server_->Get("/test/stats").body, value);
    return value;
  }
  // Swaps the key in the service.ini of the scratch data folder, leaving the other lines alone. If
  // the key is on a last line without a line break, find gives npos and the replace runs to the
  // end of the text.
  void SetStatsKey(const std::string& key) {
    const std::string path = data_.file("service.ini");
    std::string ini = ReadFileBytes(path);
    const size_t at = ini.find("StatsKey=");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, ini.find('\n', at) - at, "StatsKey=" + key);
    WriteFileBytes(path, ini);
  }

  // Members are destroyed in reverse order: the reporter goes first, while its registry and data
  // folder still exist, and the saved folders go last.
  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_;
  testsupport::PrivateRegistry registry_;
  CStatsReporter reporter_;
};

// jsoncpp's styled text: tab-indented, members by name, a line break at the end.
std::string ExpectedRecord(int adId, int type) {
  // Apart from the two arguments, the values repeat what SetUp gives the reporter. The channel
  // code is a JSON string although it looks like a number, while AdId and TypeId are numbers.
  return std::string("{\n\t\"AdId\" : ") + std::to_string(adId) +
         ",\n\t\"AppApiId\" : 61,\n\t\"AppId\" : 53,\n\t\"ChannelCode\" : \"68\",\n"
         "\t\"MachineCode\" : \"0123456789ABCDEF\",\n\t\"Os\" : \"Debian GNU/Linux 12 "
         "(bookworm)\",\n\t\"OsBit\" : 64,\n\t\"TypeId\" : " +
         std::to_string(type) + ",\n\t\"Version\" : \"2.1.5\"\n}\n";
}

TEST_F(StatsReporterTest, ActionRecordArrivesAsTheStyledRecordWithItsMembersByName) {
  const size_t before = Kept().size();
  // No advertising id stored: 0.
  EXPECT_TRUE(reporter_.SendAction(3, false));
  // The id is stored as text but must arrive as the number 1234. It is written between two sends
  // with no reload call, so the reporter has to look it up for each record.
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"AdId", L"1234"));
  EXPECT_TRUE(reporter_.SendAction(1, false));
  const Json::Value kept = Kept();
  ASSERT_EQ(kept.size(), before + 2);
  EXPECT_EQ(kept[Json::ArrayIndex(before)]["page"].asString(), "action.ashx");
  EXPECT_EQ(kept[Json::ArrayIndex(before)]["text"].asString(), ExpectedRecord(0, 3));
  EXPECT_EQ(kept[Json::ArrayIndex(before + 1)]["text"].asString(), ExpectedRecord(1234, 1));
  EXPECT_EQ(reporter_.kind(), 1);
}

// Success depends on the number in the reply text, not just on the request getting through. Text
// that is no number, or no text at all, counts as failure.
TEST_F(StatsReporterTest, ReplyAboveZeroIsSuccess) {
  const struct {
    const char* reply;
    bool success;
  } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}, {"ok", false}, {"", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->PushReply("/action.ashx", c.reply));
    EXPECT_EQ(reporter_.SendAction(3, false), c.success) << "reply \"" << c.reply << "\"";
  }
}

TEST_F(StatsReporterTest, BodyIsThePayloadByteForByteAlsoWithPlusAndSlash) {
  // Find a record whose Base64 payload holds both characters a form decoder would change.
  std::string payload;
  // The loop ends on the first match before setting another version, so the reporter keeps the
  // version that gave this payload. The send below then builds the same record, and its body can
  // be compared with the payload found here.
  for (int i = 0; i < 2000 && payload.empty(); ++i) {
    reporter_.SetVersion(L"2.1." + std::to_wstring(i));
    const std::string p = reporter_.EncryptPayload(reporter_.BuildActionRecord(3));
    if (p.find('+') != std::string::npos && p.find('/') != std::string::npos) payload = p;
  }
  ASSERT_FALSE(payload.empty());
  EXPECT_TRUE(reporter_.SendAction(3, false));  // the host decrypted it
  const Json::Value requests = server_->Requests("/action.ashx");
  // Unlike the kept records, the request list is expected to hold this test's single post and
  // nothing earlier.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"].asString(), payload);
  EXPECT_EQ(reporter_.payload(), payload);
}

TEST_F(StatsReporterTest, KeyOfAnotherLengthThanSixteenGivesAnEmptyPayload) {
  const std::string good = BackendServer::Credential("StatsKey");
  ASSERT_EQ(good.size(), 16u);
  // The lengths are 15, 17, 32 and 0, so neither a near miss nor a doubled key is cut or padded to
  // fit.
  for (const std::string& key : {good.substr(0, 15), good + "0", good + good, std::string()}) {
    SetStatsKey(key);
    EXPECT_EQ(reporter_.EncryptPayload("{}"), "") << key.size();
    EXPECT_FALSE(reporter_.SendAction(2, false)) << key.size();  // posted empty, refused
  }
  const Json::Value requests = server_->Requests("/action.ashx");
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r["body"].asString(), "");
}

// Both threads share one reporter, including the kind and payload it remembers. With 12 sends
// each, 24 records must arrive; one that mixed the two types or lost a part would match neither
// expected text and leave a count short.
TEST_F(StatsReporterTest, ConcurrentSendsArriveWhole) {
  const size_t before = Kept().size();
  constexpr int kEach = 12;
  std::atomic<int> failures{0};
  auto send = [&](int type) {
    for (int i = 0; i < kEach; ++i)
      if (!reporter_.SendAction(type, false)) ++failures;
  };
  std::thread a(send, 1), b(send, 3);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const Json::Value kept = Kept();
  ASSERT_EQ(kept.size(), before + 2 * kEach);
  int ones = 0, threes = 0;
  for (Json::ArrayIndex i = before; i < kept.size(); ++i) {
    const std::string text = kept[i]["text"].asString();
    ones += text == ExpectedRecord(0, 1);
    threes += text == ExpectedRecord(0, 3);
  }
  EXPECT_EQ(ones, kEach);
  EXPECT_EQ(threes, kEach);
}

TEST_F(StatsReporterTest, BackgroundSendRunsOnTheSendThread) {
  const size_t before = Kept().size();
  EXPECT_TRUE(reporter_.SendAction(4, true));
  // The result above comes back before the wait, so it doesn't prove delivery. Only after the send
  // thread has ended can the kept records be counted.
  reporter_.WaitSendThread();
  EXPECT_FALSE(reporter_.IsSendThreadRunning());
  EXPECT_TRUE(reporter_.SendAction(3, true));  // the ended thread is reaped, the next one runs
  reporter_.WaitSendThread();
  const Json::Value kept = Kept();
  ASSERT_EQ(kept.size(), before + 2);
  EXPECT_EQ(kept[Json::ArrayIndex(before)]["text"].asString(), ExpectedRecord(0, 4));
}

TEST_F(StatsReporterTest, ErrorEventAndSuggestionReportsReachTheirPages) {
  // Five sends follow but only three records are expected: the two with an empty event list must
  // leave nothing on the server.
  const size_t before = Kept().size();
  EXPECT_FALSE(reporter_.SendEvents(false));  // nothing to send
  // The non-ASCII value checks that wide text reaches the server as UTF-8.
  reporter_.AddEvent(L"Open", 2, true, L"väl");
  reporter_.AddEvent(L"Save", 1, false, L"");
  EXPECT_TRUE(reporter_.SendEvents(false));
  EXPECT_FALSE(reporter_.SendEvents(false));  // the list was emptied
  EXPECT_TRUE(reporter_.SendError(L"disk full", false));
  EXPECT_TRUE(reporter_.SendSuggest(L"more languages", nullptr));
  const Json::Value kept = Kept();
  ASSERT_EQ(kept.size(), before + 3);
  Json::Value events, error, suggest;
  Json::Reader().parse(kept[Json::ArrayIndex(before)]["text"].asString(), events);
  Json::Reader().parse(kept[Json::ArrayIndex(before + 1)]["text"].asString(), error);
  Json::Reader().parse(kept[Json::ArrayIndex(before + 2)]["text"].asString(), suggest);
  EXPECT_EQ(kept[Json::ArrayIndex(before)]["page"].asString(), "event.ashx");
  ASSERT_EQ(events["Logs"].size(), 2u);
  EXPECT_EQ(events["Logs"][0]["Code"].asString(), "Open");
  EXPECT_EQ(events["Logs"][0]["Value"].asString(), "väl");
  EXPECT_EQ(events["Logs"][0]["Mode"].asInt(), 2);
  EXPECT_EQ(events["Logs"][1]["Mode"].asInt(), 1);
  EXPECT_EQ(events["MachineCode"].asString(), "0123456789ABCDEF");
  EXPECT_EQ(kept[Json::ArrayIndex(before + 1)]["page"].asString(), "error.ashx");
  EXPECT_EQ(error["Content"].asString(), "disk full");
  EXPECT_EQ(kept[Json::ArrayIndex(before + 2)]["page"].asString(), "suggest.ashx");
  EXPECT_EQ(suggest["Content"].asString(), "more languages");
  // A null contact leaves the member out of the record instead of sending it empty.
  EXPECT_FALSE(suggest.isMember("Contact"));
}

TEST_F(StatsReporterTest, ErrorFileArrivesWithTheSystemNameAndVersionIntact) {
  // Sent unescaped in a query or form, this version would be cut at the ampersand and arrive as
  // "2.1.5 beta" with a stray field x.
  reporter_.SetVersion(L"2.1.5 beta&x=1");
  const std::string path = data_.file("Error.tmp");
  WriteFileBytes(path, "signal 11\nbacktrace\n");
  const size_t before = Kept().size();
  EXPECT_TRUE(reporter_.SendErrorFile(text::FromUtf8(path), false));
  EXPECT_TRUE(reporter_.SendErrorFile(text::FromUtf8(data_.file("missing.tmp")), false) == false);
  const Json::Value kept = Kept();
  // One more record, not two: the missing file fails without leaving an entry.
  ASSERT_EQ(kept.size(), before + 1);
  const Json::Value& entry = kept[Json::ArrayIndex(before)];
  EXPECT_EQ(entry["aid"].asString(), "53");
  EXPECT_EQ(entry["os"].asString(), kLinuxOsName);
  EXPECT_EQ(entry["v"].asString(), "2.1.5 beta&x=1");
  EXPECT_EQ(entry["content"].asString(), "signal 11\nbacktrace\n");
  // A reply other than a text "1" is a failure.
  ASSERT_TRUE(server_->PushReply("/errorfile.ashx", "ok"));
  EXPECT_FALSE(reporter_.SendErrorFile(text::FromUtf8(path), false));
}

// "/uninstall" as the uninstaller runs it: one type-2 record, then exit 0 with no window.
TEST_F(StatsReporterTest, UninstallSendsOneTypeTwoRecordAndExitsZero) {
  ScratchFolder home;
  for (const char* sub : {"config", "data/QelATConvert", "cache", "run"})
    std::filesystem::create_directories(home.file(sub));
  ASSERT_TRUE(server_->WriteServiceIni(home.file("data/QelATConvert")));
  ScopedEnv envs[] = {{"HOME", home.path()},
                      {"XDG_CONFIG_HOME", home.file("config")},
                      {"XDG_DATA_HOME", home.file("data")},
                      {"XDG_CACHE_HOME", home.file("cache")},
                      {"XDG_RUNTIME_DIR", home.file("run")},
                      {"QELAT_REGISTRY_USER", home.file("config/registry")}};
  ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, kProgramRegistryKey, L"Version", L"2.1.5"));
  const size_t before = Kept().size();
  process::RunOptions options;
  options.timeoutMs = 20000;
  const auto result = process::Run({TEST_BINARY_DIR "/app/Orvalen", "/uninstall"}, options);
  // The status is checked first, because the exit code means something only if the process ended
  // by itself within the 20 seconds.
  ASSERT_EQ(result.status, process::RunStatus::Exited);
  EXPECT_EQ(result.exitCode, 0);
  const Json::Value kept = Kept();
  ASSERT_EQ(kept.size(), before + 1);
  Json::Value record;
  ASSERT_TRUE(Json::Reader().parse(kept[Json::ArrayIndex(before)]["text"].asString(), record));
  EXPECT_EQ(record["TypeId"].asInt(), 2);
  EXPECT_EQ(record["Version"].asString(), "2.1.5");
  // The machine code and system name depend on the computer running the test, so only the code's
  // length and a non-empty name can be checked.
  EXPECT_EQ(record["MachineCode"].asString().size(), 16u);
  // This test stores no channel code, and the record then carries "0".
  EXPECT_EQ(record["ChannelCode"].asString(), "0");
  EXPECT_FALSE(record["Os"].asString().empty());
}

}  // namespace
