// The account check: what a result asks of the window, the refresh thread's one result, and
// the bound on the network wait against a server that accepts and never answers.
#include "app/UserRefresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "online/ServiceConfig.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(UserRefresh, ResultDecidesWhatTheWindowDoes) {
  const struct {
    bool ok;
    const wchar_t* errInfo;
    RefreshAction expected;
  } cases[] = {
      {true, L"", RefreshAction::KeepAccount},
      {false, L"SignErr", RefreshAction::SignOutSilently},
      {false, L"UserNotExist", RefreshAction::SignOutSilently},
      {false, L"ForceLogout", RefreshAction::ForceLogout},
      {false, L"ErrNetworkLost", RefreshAction::ShowError},
      {false, L"ServicePaused", RefreshAction::ShowError},
      {false, L"signerr", RefreshAction::ShowError},  // keys are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.errInfo));
    EXPECT_EQ(DecideRefreshAction({c.ok, c.errInfo, L"text"}), c.expected);
  }
}

TEST(UserRefresh, ResultAppliesOnlyToTheAccountItBeganFor) {
  const SavedAccount a{L"13800000000", L"A", L"", 1};
  SavedAccount renamed = a;
  renamed.nickName = L"A2";
  EXPECT_TRUE(IsSameAccount(a, renamed));  // a new nickname is the same account
  EXPECT_FALSE(IsSameAccount(a, SavedAccount{}));
  EXPECT_FALSE(IsSameAccount(a, SavedAccount{L"13900000000", L"A", L"", 1}));
  EXPECT_FALSE(IsSameAccount(a, SavedAccount{L"13800000000", L"A", L"", 3}));
}

TEST(UserRefresh, OneCheckAtATimeItsResultTakenOnceAndCancelEndsIt) {
  InitMessageLayer();
  std::atomic<int> finished{0}, started{0};
  std::atomic<bool> cancelledAtStart{false};
  CUserRefresh refresh([&](const SavedAccount& account, const std::atomic<bool>& cancel) {
    cancelledAtStart = cancel.load();
    ++started;
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return RefreshOutcome{false, L"ErrNetworkLost", account.nickName};
  });
  const SavedAccount account{L"13800000000", L"Tester", L"", 1};
  ASSERT_TRUE(refresh.Start(account, true, [&] { ++finished; }));
  EXPECT_TRUE(refresh.IsRunning());
  EXPECT_FALSE(refresh.Start(account, false, nullptr));
  EXPECT_FALSE(refresh.TakeResult());

  refresh.Cancel();
  ASSERT_TRUE(refresh.Wait(30000));
  EXPECT_EQ(finished, 1);
  auto result = refresh.TakeResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->account.accountName, L"13800000000");
  EXPECT_TRUE(result->postResult);
  EXPECT_EQ(result->outcome.errInfo, L"ErrNetworkLost");
  EXPECT_EQ(result->outcome.errMsg, L"Tester");
  EXPECT_FALSE(refresh.TakeResult());

  // The next check starts afresh (not cancelled): it runs until it is cancelled.
  ASSERT_TRUE(refresh.Start(account, false, nullptr));
  ASSERT_TRUE(PumpMessagesUntil([&] { return started == 2; }, 30000));
  EXPECT_FALSE(cancelledAtStart);
  EXPECT_TRUE(refresh.IsRunning());
  refresh.Cancel();
  EXPECT_TRUE(refresh.Wait(30000));
}

// An account server that accepts connections and never answers.
class UserRefreshStalledServer : public ::testing::Test {
 protected:
  void SetUp() override {
    CurlGlobalInit();
    ASSERT_TRUE(server_.listening());
    g_appDataFolder = data_.wpath();
    g_programFolder = data_.wpath();
    WriteFileBytes(data_.file("service.ini"), "[Hosts]\nAccountServer=http://127.0.0.1:" +
                                                  std::to_string(server_.port()) + "\n");
    ResetServiceConfigCache();
  }
  void TearDown() override { ResetServiceConfigCache(); }

  ScratchFolder data_;
  testsupport::ScriptedHttpServer server_{{}, std::chrono::milliseconds(0), true};
};

TEST_F(UserRefreshStalledServer, CheckEndsAtItsLimitAsALostNetwork) {
  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  const RefreshOutcome outcome =
      CheckAccountWithServer({L"13800000000", L"Tester", L"", 1}, 1500, cancel);
  const long long took = MsSince(start);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.errInfo, L"ErrNetworkLost");
  EXPECT_GE(took, 1400);
  // Each fallback would otherwise wait its own 20 s: a third of that is far from the limit too.
  EXPECT_LT(took, 6500) << "the fallbacks must not wait beyond the limit";
}

TEST_F(UserRefreshStalledServer, CancelEndsTheWaitAtOnce) {
  std::atomic<bool> cancel{false};
  std::atomic<Clock::rep> cancelledAt{0};
  // Cancelled once the request is on its way (the server has its connection).
  std::thread canceller([&] {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (server_.connections() == 0 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancelledAt = Clock::now().time_since_epoch().count();
    cancel = true;
  });
  const RefreshOutcome outcome =
      CheckAccountWithServer({L"13800000000", L"Tester", L"", 1}, 60000, cancel);
  const auto ended = Clock::now();
  canceller.join();
  EXPECT_EQ(outcome.errInfo, L"ErrNetworkLost");
  EXPECT_GE(server_.connections(), 1);
  // A third of the 60 s limit it would otherwise wait.
  EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelledAt.load())),
            std::chrono::seconds(20));
}

}  // namespace
