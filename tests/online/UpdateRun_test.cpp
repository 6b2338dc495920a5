// The update thread's work, the installer download and the exit step against the stand-in back
// end's update and statistics hosts.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/Config.h"
#include "common/PrivateMessages.h"
#include "common/ServiceKeys.h"
#include "online/SavedAccount.h"
#include "online/SetupDownload.h"
#include "online/StatsReporter.h"
#include "online/Update.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/StatsReporterAtBackend.h"
#include "support/gtest/BackendSuite.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT WM_TEST_MARK = WM_USER + 900;

// Points the updater, the statistics reporter and the setup download at the test server, with a
// data folder, temp folder and registry for each test. Tests call Run, DownloadConfig or
// DownloadSetup directly when only the result counts, and Start and Finish when the thread itself
// is tested.
class UpdateRunTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_tempFolder = work_.wpath();
    Configure(R"({"version":"1.0.0","configStatus":200,"stallConfigSeconds":0,"throttleMs":0,
                  "badSignature":false})");
    // The installed version that announced ones are measured against: 1.0.10 is newer, 1.0.0 is
    // not.
    ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, kProgramRegistryKey, L"Version", L"1.0.0"));
    testsupport::PointStatsReporterAt(g_stats, *server_);
    g_stats.SetVersion(L"1.0.0");
    // g_config is shared by the whole process, so TearDown puts this value back.
    savedCanUpdate_ = g_config.CanUpdate.load();
    update_.retryPauseMs = 50;
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_NEW_VERSION) ++newVersionMessages_;
      if (msg == WM_TEST_MARK) marked_ = true;
      return 0;
    });
    update_.notifyWnd = target_;
  }
  void TearDown() override {
    // Comes first: a run still going could otherwise post to a target that is already destroyed.
    // Finish also starts the installer while runInstallerOnExit is set, so tests that set it clear
    // it again before they end.
    update_.Finish(30000);
    DestroyMessageTarget(target_);
    g_config.CanUpdate = savedCanUpdate_;
  }

  void Configure(const std::string& json) {
    ASSERT_EQ(server_->Post("/test/update", json, "application/json").status, 200);
  }
  // Type numbers of the records the server holds from index "from" on, in its order. Each record
  // arrives as a JSON string inside the JSON list, hence the second parse. With 4 records kept and
  // from = 2, it gives the types of the third and fourth.
  std::vector<int> SentTypes(size_t from) {
    Json::Value kept;
    Json::Reader().parse(server_->Get("/test/stats").body, kept);
    std::vector<int> types;
    for (Json::ArrayIndex i = from; i < kept.size(); ++i) {
      Json::Value record;
      Json::Reader().parse(kept[i]["text"].asString(), record);
      types.push_back(record["TypeId"].asInt());
    }
    return types;
  }
  // Taken before a step and handed to SentTypes afterwards, so that records of earlier steps are
  // left out without clearing the server.
  size_t KeptCount() {
    Json::Value kept;
    Json::Reader().parse(server_->Get("/test/stats").body, kept);
    return kept.size();
  }
  // Delivers what was posted so far: everything queued before a mark posted now.
  void Drain() {
    // Must be false before the post, or the mark of an earlier call would end the wait
    // immediately.
    marked_ = false;
    ASSERT_TRUE(PostMessage(target_, WM_TEST_MARK, 0, 0));
    ASSERT_TRUE(PumpMessagesUntil([this] { return marked_; }, 30000));
  }
  std::string DataFile(const std::string& name) { return data_.file(name); }

  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_, work_;
  testsupport::PrivateRegistry registry_;
  int savedCanUpdate_ = 0;
  CUpdate update_{CUpdate::NoMachineId{}};
  HWND target_ = nullptr;
  int newVersionMessages_ = 0;
  bool marked_ = false;
};

TEST_F(UpdateRunTest, InstallThenDailyStatisticsAndTheVersionMessageOnlyWhenAllowedAndNewer) {
  // Type 3 is sent on each run, type 1 before it only when the install mark is set. The first case
  // announces a newer version, yet expects no message because CanUpdate is 0.
  const struct {
    const char* name;
    bool installMark;
    int canUpdate;
    const char* announced;
    std::vector<int> types;
    int messages;
  } cases[] = {
      {"after an installation, updates off", true, 0, "9.0.0", {1, 3}, 0},
      {"updates on, newer version", false, 1, "1.0.10", {3}, 1},
      {"updates on, same version", false, 1, "1.0.0", {3}, 0},
  };
  for (const auto& c : cases) {
    if (c.installMark) {
      ASSERT_TRUE(
          RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"SendInstallMessage", L"1"));
    }
    g_config.CanUpdate = c.canUpdate;
    Configure(std::string(R"({"version":")") + c.announced + "\"}");
    newVersionMessages_ = 0;
    const size_t before = KeptCount();
    // Runs on the test's own thread, so the work is over when it returns; the version message is
    // only queued by then and needs Drain.
    update_.Run();
    Drain();
    EXPECT_EQ(SentTypes(before), c.types) << c.name;
    // The run removes the mark, which is why the next cases expect type 3 alone.
    EXPECT_FALSE(HasInstallMessage()) << c.name;
    EXPECT_EQ(newVersionMessages_, c.messages) << c.name;
    // The configuration is downloaded whatever the version check says.
    EXPECT_TRUE(std::filesystem::exists(DataFile("cd.dat"))) << c.name;
  }
}

TEST_F(UpdateRunTest, DownloadedConfigurationReplacesTheKeysAndAnErrorKeepsTheLastGoodFile) {
  // The two key values are Base64 in the file and must be plain text in the program afterwards.
  const std::string config =
      "[Option]\r\nOnlineConvert=0\r\n[BAI]\r\nAAI=" + Base64EncodeString("app-id") +
      "\r\nAAK=" + Base64EncodeString("api-key") + "\r\n";
  Json::Value settings;
  settings["config"] = config;
  Configure(settings.toStyledString());
  const std::string savedSecret = g_speechSecretKey.Get();
  update_.DownloadConfig();
  // What the server offers as "cd.cab" is stored byte for byte as "cd.dat".
  EXPECT_EQ(ReadFileBytes(DataFile("cd.dat")), config);
  EXPECT_EQ(g_speechAppId.Get(), "app-id");
  EXPECT_EQ(g_speechApiKey.Get(), "api-key");
  EXPECT_EQ(g_speechSecretKey.Get(), savedSecret);  // not in the file: unchanged
  EXPECT_EQ(update_.onlineConvert.load(), 0);

  // A 404 ends the tries at once and replaces nothing.
  server_->ClearRequests();
  Configure(R"({"configStatus":404})");
  // Differs from the "app-id" still in the stored file, so loading that file again after the
  // failed download would show up as a changed key.
  g_speechAppId = std::string("kept");
  update_.DownloadConfig();
  EXPECT_EQ(server_->Requests("/Orvalen/cd.cab").size(), 1u);
  EXPECT_EQ(ReadFileBytes(DataFile("cd.dat")), config);
  EXPECT_EQ(g_speechAppId.Get(), "kept");
  EXPECT_FALSE(std::filesystem::exists(DataFile("cd.dat.upd")));
}

// Without the stop the exit would wait out its bound of 20 s: a third of that is far from both.
TEST_F(UpdateRunTest, StalledConfigurationDownloadStillEndsWithinTheExitWait) {
  Configure(R"({"stallConfigSeconds":30})");
  update_.Start();  // no "UpdateDay" stored: today's run starts
  ASSERT_TRUE(update_.IsRunning());
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // Finish has to meet a download that is under way, so the test first waits until the server has
  // seen the request.
  while (server_->Requests("/Orvalen/cd.cab").empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(server_->Requests("/Orvalen/cd.cab").empty());
  const auto start = Clock::now();
  // True means the thread ended within the bound; the time check after it tells a prompt stop from
  // one that used up most of the bound.
  EXPECT_TRUE(update_.Finish(20000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  EXPECT_FALSE(update_.IsRunning());
  Configure(R"({"stallConfigSeconds":0})");
}

// The download thread as the update window runs it; messages go to a recording poster.
struct DownloadRun {
  // The poster stored in the state captures this object, so a DownloadRun must outlive any thread
  // that still runs DownloadSetup on its state.
  std::shared_ptr<SetupDownloadState> state = std::make_shared<SetupDownloadState>();
  std::mutex lock;
  std::vector<UINT> messages;
  std::vector<int> percents;
  std::function<void()> onComplete;

  DownloadRun() {
    state->SetPoster([this](UINT message, WPARAM wParam) {
      // In the cancel test the download runs on another thread while the test reads percents.
      std::lock_guard<std::mutex> guard(lock);
      // Progress is kept apart, so "messages" holds just how the download ended and can be
      // compared whole.
      if (message == WM_DOWNLOAD_PROGRESS)
        percents.push_back(static_cast<int>(wParam));
      else
        messages.push_back(message);
      // Called with the lock held: the callback must not take the same lock, or it would deadlock.
      if (message == WM_DOWNLOAD_COMPLETE && onComplete) onComplete();
    });
  }
};

TEST_F(UpdateRunTest, CompleteDownloadSendsTypeFourBeforeTheCompletionMessage) {
  const std::string installer(100 * 1024, 'i');
  Json::Value settings;
  settings["installer"] = installer;
  Configure(settings.toStyledString());
  DownloadRun run;
  const size_t before = KeptCount();
  std::vector<int> typesAtCompletion;
  // Asks the server at the very moment the completion message is posted. A look after
  // DownloadSetup returned could not tell which of the two came first.
  run.onComplete = [&] { typesAtCompletion = SentTypes(before); };
  DownloadSetup(run.state);
  EXPECT_EQ(run.messages, std::vector<UINT>{WM_DOWNLOAD_COMPLETE});
  EXPECT_EQ(typesAtCompletion, std::vector<int>{4});
  // ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(run.percents.empty());
  EXPECT_EQ(run.percents.back(), 100);
  EXPECT_EQ(ReadFileBytes(DataFile("QelATConvertSetup.exe")), installer);
  EXPECT_TRUE(std::filesystem::exists(DataFile("QelATConvertSetup.exe.sig")));
  EXPECT_TRUE(run.state->finished);
}

TEST_F(UpdateRunTest, MissingInstallerReportsTheFailureAndLeavesNoFile) {
  // An update host without the installer: every path answers 404.
  std::string ini = ReadFileBytes(DataFile("service.ini"));
  const size_t at = ini.find("UpdateHost=");
  // Inserted at the end of the line, so the host keeps its address and gains a path:
  // "UpdateHost=X" becomes "UpdateHost=X/missing".
  ini.insert(ini.find('\n', at), "/missing");
  WriteFileBytes(DataFile("service.ini"), ini);
  DownloadRun run;
  const size_t before = KeptCount();
  DownloadSetup(run.state);
  EXPECT_EQ(run.messages, std::vector<UINT>{WM_DOWNLOAD_FAILED});
  // Type 4 stands for a complete download, so a failed one sends no record.
  EXPECT_TRUE(SentTypes(before).empty());
  for (const char* name : {"QelATConvertSetup.exe", "QelATConvertSetup.exe.upd"})
    EXPECT_FALSE(std::filesystem::exists(DataFile(name))) << name;
}

// The download would take half a minute: a third of that is far from the time a stop takes.
TEST_F(UpdateRunTest, CancelDuringAThrottledDownloadEndsPromptlyWithoutAMessageOrFile) {
  Json::Value settings;
  // 400 KiB at 8 KiB per 600 ms makes 50 steps, or 30 s.
  settings["installer"] = std::string(400 * 1024, 'c');
  settings["throttleMs"] = 600;  // 8 KiB each time
  Configure(settings.toStyledString());
  DownloadRun run;
  // DownloadSetup returns only when the download has ended, so it needs a thread of its own to be
  // cancelled from here.
  std::thread thread([&] { DownloadSetup(run.state); });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  bool moving = false;
  while (!moving && Clock::now() < deadline) {
    {
      // The inner block releases the lock before the sleep, so the poster can add its percentages
      // meanwhile.
      std::lock_guard<std::mutex> guard(run.lock);
      moving = !run.percents.empty();
    }
    if (!moving) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Not an ASSERT: returning here would destroy a thread that was not joined, which ends the whole
  // process.
  EXPECT_TRUE(moving) << "the download never started";
  const auto start = Clock::now();
  run.state->stop = true;
  while (!run.state->finished && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(run.state->finished);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // Joined before "messages" is read without the lock and before the objects the thread uses go
  // out of scope.
  thread.join();
  // A cancelled download posts neither completion nor failure.
  EXPECT_TRUE(run.messages.empty());
  for (const char* name : {"QelATConvertSetup.exe", "QelATConvertSetup.exe.upd"})
    EXPECT_FALSE(std::filesystem::exists(DataFile(name))) << name;
  Configure(R"({"throttleMs":0})");
}

TEST_F(UpdateRunTest, AtExitACorrectlySignedInstallerRunsAndABadlySignedOneDoesNot) {
  for (const bool bad : {false, true}) {
    // One marker file per case, so the good installer's mark cannot be taken for the bad one's.
    const std::string marker = work_.file(bad ? "bad-ran" : "good-ran");
    Json::Value settings;
    settings["installer"] = "#!/bin/sh\necho ran > '" + marker + "'\n";
    settings["badSignature"] = bad;
    Configure(settings.toStyledString());
    DownloadRun run;
    DownloadSetup(run.state);
    // A bad signature does not fail the download: both cases complete, and the difference appears
    // only when Finish is to start the installer.
    ASSERT_EQ(run.messages, std::vector<UINT>{WM_DOWNLOAD_COMPLETE});
    update_.runInstallerOnExit = 1;
    EXPECT_TRUE(update_.Finish(1000));  // no update thread runs: only the installer's start
    // The good installer's mark is waited for; for the bad one nothing would tell that it
    // started (it runs detached), so a wait of two seconds gives it the chance to show.
    const auto deadline = Clock::now() + std::chrono::seconds(bad ? 2 : 30);
    // Ends as soon as the marker appears. For the bad installer the full two seconds are expected
    // to pass.
    while (!std::filesystem::exists(marker) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::filesystem::exists(marker), !bad) << (bad ? "bad" : "good");
  }
  // TearDown calls Finish again, which must not try the installer a second time.
  update_.runInstallerOnExit = 0;
}

TEST_F(UpdateRunTest, ADataFolderWhoseNameIsNotUtf8DownloadsUpdatesAndRunsTheInstaller) {
  // The name's bytes are no UTF-8: they reach the file system exactly as they are.
  const std::string odd = data_.file("\xFF\xFE data");
  ASSERT_TRUE(std::filesystem::create_directory(odd));
  // The host addresses are read from the data folder, so the new folder needs its own service.ini
  // before the program is pointed at it.
  ASSERT_TRUE(server_->WriteServiceIni(odd));
  // Converted as path bytes rather than as UTF-8, because 0xFF and 0xFE occur in no valid UTF-8
  // text.
  g_appDataFolder = text::FromPathBytes(odd);
  const std::string config = "[Option]\r\nOnlineConvert=0\r\n";
  const std::string marker = work_.file("odd-ran");
  Json::Value settings;
  settings["config"] = config;
  settings["installer"] = "#!/bin/sh\necho ran > '" + marker + "'\n";
  Configure(settings.toStyledString());

  update_.DownloadConfig();
  // Read through the raw byte name, which shows that the file went into this very folder and not
  // into one with a converted name.
  EXPECT_EQ(ReadFileBytes(odd + "/cd.dat"), config);
  EXPECT_EQ(update_.onlineConvert.load(), 0);
  DownloadRun run;
  DownloadSetup(run.state);
  ASSERT_EQ(run.messages, std::vector<UINT>{WM_DOWNLOAD_COMPLETE});
  EXPECT_EQ(ReadFileBytes(odd + "/QelATConvertSetup.exe"), settings["installer"].asString());
  update_.runInstallerOnExit = 1;
  EXPECT_TRUE(update_.Finish(1000));
  update_.runInstallerOnExit = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(marker) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The installer runs detached from Finish, so its marker is the only sign that it was started
  // from the odd path.
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
