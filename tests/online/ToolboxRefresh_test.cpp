// The daily refresh of "toolbox.dat" against the stand-in back end's toolbox host.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "common/AppEnv.h"
#include "common/PrivateMessages.h"
#include "online/SavedAccount.h"
#include "online/Toolbox.h"
#include "online/ToolboxData.h"
#include "online/ToolboxUpdate.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/ResourceArchive.h"
#include "support/BackendServer.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/gtest/BackendSuite.h"

using testsupport::BackendServer;

namespace {

// The target's handler does nothing but set a flag on this message, so it can serve as the end
// marker of the queue.
constexpr UINT WM_TEST_MARK = WM_USER + 900;

// Day of the month in local time, 1 to 31, which is the form "ToolboxDay" is compared in.
uint32_t Today() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return static_cast<uint32_t>(local.tm_mday);
}

// Gives each test a data folder and registry of its own and a message target that counts
// WM_TOOLBOX_READY. Refresh() runs an update on the test's own thread; CToolbox runs one in the
// background, so those tests wait for it.
class ToolboxRefreshTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    // Names each setting that a test here changes. Later calls send only what differs, and the
    // rest stays as it was.
    Configure(R"({"version":"1.0.0","zipStatus":200,"archive":null,"throttleMs":0})");
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_TOOLBOX_READY) ++readyMessages_;
      if (msg == WM_TEST_MARK) marked_ = true;
      return 0;
    });
  }
  // The handler captures this fixture, so the target goes while the members it writes to still
  // exist.
  void TearDown() override { DestroyMessageTarget(target_); }

  // A failed assertion returns from this helper only; the calling test goes on with the failure
  // recorded.
  void Configure(const std::string& json) {
    ASSERT_EQ(server_->Post("/test/toolbox", json, "application/json").status, 200);
  }
  // One refresh, and what it posted delivered (everything queued before a mark posted after).
  ToolboxRefresh Refresh() {
    const ToolboxRefresh result = RunToolboxUpdate({L"zorad2avu", target_, WM_TOOLBOX_READY});
    // Cleared before the post: a flag left from an earlier refresh would end the pump at once,
    // with the ready message perhaps still queued.
    marked_ = false;
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(PostMessage(target_, WM_TEST_MARK, 0, 0));
    EXPECT_TRUE(PumpMessagesUntil([this] { return marked_; }, 30000));
    return result;
  }
  // Requests whose target (the path as sent, still escaped) is the text.
  int RequestCount(const std::string& target) {
    int count = 0;
    for (const auto& request : server_->Requests())
      if (request["target"].asString() == target) ++count;
    return count;
  }
  std::string Archive() { return ReadFileBytes(data_.file("toolbox.dat")); }
  uint32_t StoredDay() {
    // Starts at 0, which Today() never returns, so a read that leaves it untouched cannot match.
    uint32_t day = 0;
    RegGetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay", day);
    return day;
  }

  // Declared first and so destroyed last, after the scratch folder and the registry.
  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_;
  testsupport::PrivateRegistry registry_;
  HWND target_ = nullptr;
  int readyMessages_ = 0;
  bool marked_ = false;
};

TEST_F(ToolboxRefreshTest, NewerListReplacesTheFileThenTheVersionAndTellsOnlyOfTheFirst) {
  ASSERT_TRUE(IsToolboxRefreshDue());
  EXPECT_EQ(Refresh(), ToolboxRefresh::Replaced);
  EXPECT_EQ(readyMessages_, 1);
  EXPECT_EQ(GetToolboxVersion(), L"1.0.0");
  EXPECT_EQ(StoredDay(), Today());
  EXPECT_FALSE(IsToolboxRefreshDue());
  // The archive opens with the resource-archive password only.
  const std::string bytes = Archive();
  const std::wstring password = text::FromUtf8(BackendServer::Credential("ResourcePassword"));
  auto archive = ResourceArchive::FromMemory(bytes.data(), bytes.size(), password);
  ASSERT_TRUE(archive);
  const auto skin = archive->Read(L"skin.xml");
  ASSERT_TRUE(skin);
  EXPECT_NE(skin->find("name=\"list\""), std::string::npos);
  EXPECT_TRUE(archive->Read(L"images/tool_pdf.png"));
  // A wrong password shows only when an entry is read: opening the archive still succeeds, so the
  // refusal is checked on Read.
  auto locked = ResourceArchive::FromMemory(bytes.data(), bytes.size(), L"");
  ASSERT_TRUE(locked);
  EXPECT_FALSE(locked->Read(L"skin.xml"));

  Configure(R"({"version":"1.0.10"})");
  EXPECT_EQ(Refresh(), ToolboxRefresh::Replaced);
  EXPECT_EQ(GetToolboxVersion(), L"1.0.10");
  EXPECT_EQ(readyMessages_, 1);  // the list existed already

  // The refreshes above fetched the archive; without this the count of 0 below would include their
  // requests.
  server_->ClearRequests();
  // 1.0.9 is older than the stored 1.0.10 although it sorts after it as text, so the parts must be
  // compared as numbers. An empty or unreadable version counts as nothing new.
  for (const char* announced : {"1.0.10", "1.0.9", "", "garbage"}) {
    Configure(std::string(R"({"version":")") + announced + "\"}");
    EXPECT_EQ(Refresh(), ToolboxRefresh::NoNewVersion) << announced;
  }
  EXPECT_EQ(RequestCount("/zorad2avu/toolbox.zip"), 0);
  EXPECT_EQ(GetToolboxVersion(), L"1.0.10");

  // A list lost from the data folder is due again and fetched whatever its stored version.
  std::filesystem::remove(data_.file("toolbox.dat"));
  Configure(R"({"version":"1.0.10"})");
  EXPECT_TRUE(IsToolboxRefreshDue());
  EXPECT_EQ(Refresh(), ToolboxRefresh::Replaced);
  EXPECT_EQ(readyMessages_, 2);
}

TEST_F(ToolboxRefreshTest, FailedRefreshKeepsTheWorkingListAndItsVersion) {
  ASSERT_EQ(Refresh(), ToolboxRefresh::Replaced);
  const std::string working = Archive();
  // The first refresh stored today's day. With it removed, the check for "due" in the loop also
  // shows that a failed refresh stores no day.
  ASSERT_TRUE(RegDeleteValue(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay"));
  const struct {
    const char* settings;
    ToolboxRefresh result;
  } cases[] = {
      {R"({"version":"2.0.0","zipStatus":404})", ToolboxRefresh::DownloadFailed},
      {R"({"version":"2.0.0","zipStatus":200,"archive":"not a zip archive"})",
       ToolboxRefresh::BadArchive},
  };
  for (const auto& c : cases) {
    Configure(c.settings);
    EXPECT_EQ(Refresh(), c.result) << c.settings;
    EXPECT_EQ(Archive(), working) << c.settings;
    EXPECT_EQ(GetToolboxVersion(), L"1.0.0") << c.settings;
    EXPECT_TRUE(IsToolboxRefreshDue()) << c.settings;
    // Neither working file may stay behind, whether the download or the archive check failed.
    EXPECT_FALSE(std::filesystem::exists(data_.file("toolbox.dat.tmp"))) << c.settings;
    EXPECT_FALSE(std::filesystem::exists(data_.file("toolbox.dat.tmp.upd"))) << c.settings;
  }
  EXPECT_EQ(readyMessages_, 1);
}

TEST_F(ToolboxRefreshTest, DailyCheckAsksNothingTheSameDayAndUsesTheEditionCode) {
  // The file has to exist, since a missing list is due whatever day is stored. Its content does
  // not matter for that.
  WriteFileBytes(data_.file("toolbox.dat"), "an older list");
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay",
                          0x50000 | Today()));  // compared as a 16-bit value
  {
    CToolbox toolbox;
    toolbox.CheckForUpdate(L"zorad2avu", target_, WM_TOOLBOX_READY);
    EXPECT_TRUE(toolbox.WaitForRefresh(20000));
  }
  EXPECT_EQ(RequestCount("/zorad2avu/version.html"), 0);

  // A valid day that is never today: the 14th gives 15, the 28th gives 1 and the 31st gives 4.
  ASSERT_TRUE(
      RegSetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay", Today() % 28 + 1));
  {
    CToolbox toolbox;
    // The space and the slash must both be escaped, or the slash would split the code into two
    // path levels.
    toolbox.CheckForUpdate(L"a b/c", target_, WM_TOOLBOX_READY);
    EXPECT_TRUE(toolbox.WaitForRefresh(20000));
  }
  EXPECT_EQ(RequestCount("/a%20b%2Fc/version.html"), 1);
  EXPECT_EQ(RequestCount("/a%20b%2Fc/toolbox.zip"), 1);
  EXPECT_TRUE(ToolboxDataExists());
}

// Without the stop, the toolbox's end would wait out the download or its own bound, both 20 s:
// a third of that is far from the time a stop takes.
TEST_F(ToolboxRefreshTest, SlowArchiveDownloadEndsPromptlyWhenTheToolboxGoes) {
  ASSERT_EQ(Refresh(), ToolboxRefresh::Replaced);
  const std::string working = Archive();
  // With the list in place and today's day stored, CheckForUpdate would start nothing.
  ASSERT_TRUE(RegDeleteValue(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxDay"));
  Json::Value settings;
  settings["version"] = "2.0.0";
  settings["throttleMs"] = 400;
  settings["archive"] = std::string(400 * 1024, 'z');  // 20 s at 8 KiB per 400 ms
  Configure(settings.toStyledString());
  auto toolbox = std::make_unique<CToolbox>();
  toolbox->CheckForUpdate(L"zorad2avu", target_, WM_TOOLBOX_READY);
  // The toolbox may go only once the archive has been asked for; earlier, the test could pass
  // without a download to stop.
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return RequestCount("/zorad2avu/toolbox.zip") == 1; }, 30000));
  const auto start = std::chrono::steady_clock::now();
  toolbox.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(Archive(), working);
  EXPECT_EQ(GetToolboxVersion(), L"1.0.0");
}

}  // namespace
