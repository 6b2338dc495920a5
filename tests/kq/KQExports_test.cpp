// The exports against a call-recording store SDK and the local back end's token service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "kq/KQ.h"
#include "kq/KQState.h"
#include "kq/StoreSdk.h"
#include "kq/support/FakeCallback.h"
#include "support/BackendServer.h"
#include "support/ScratchFolder.h"

namespace {

// What the fake SDK does and what it was asked.
struct FakeSdk {
  // Zero means success, and a nonzero value is handed back by the matching function, so a default
  // FakeSdk succeeds at everything and starts signed out.
  int initResult = 0, shutdownResult = 0, statusResult = 0, loginResult = 0, logoutResult = 0;
  std::string status = R"({"loginInfo":{"loginstatus":false,"token":""}})";
  // Replaces status when a login succeeds, so later status queries see the signed-in user.
  std::string statusAfterLogin = R"({"loginInfo":{"loginstatus":true,"token":"kq-token-u7"}})";
  // Calls in the order made. A status query carries its buffer size, as in "status1024", which
  // tells the queries of different callers apart.
  std::vector<std::string> calls;
  std::string settings;
  KQSDK2_Callback onLoginState = nullptr, onLogout = nullptr;
};
// The SDK functions are plain function pointers without a context argument, so they reach the
// current test's state through this pointer. It is valid only between SetUp and TearDown.
FakeSdk* g_fake = nullptr;

int FakeInit(const char* settings, KQSDK2_Callback state, KQSDK2_Callback logout) {
  g_fake->calls.push_back("init");
  g_fake->settings = settings;
  // Both callbacks are kept even when initResult reports a failure; tests call them later to play
  // the SDK's own notifications.
  g_fake->onLoginState = state;
  g_fake->onLogout = logout;
  return g_fake->initResult;
}
int FakeShutdown() {
  g_fake->calls.push_back("shutdown");
  return g_fake->shutdownResult;
}
int FakeStatus(char* buffer, int size) {
  g_fake->calls.push_back("status" + std::to_string(size));
  // A failing query leaves the buffer unwritten.
  if (g_fake->statusResult) return g_fake->statusResult;
  strncpy(buffer, g_fake->status.c_str(), size_t(size));  // may fill the buffer without a NUL
  return 0;
}
int FakeLogin(int) {
  g_fake->calls.push_back("login");
  if (g_fake->loginResult) return g_fake->loginResult;
  g_fake->status = g_fake->statusAfterLogin;
  const std::string text = g_fake->status;
  // The report arrives on another thread, as the handler must cope with, but is joined so that it
  // has finished before login returns. A caller holding a lock that the handler needs would
  // therefore hang here.
  std::thread([text] { g_fake->onLoginState(text.c_str()); }).join();
  return 0;
}
int FakeLogout() {
  g_fake->calls.push_back("logout");
  return g_fake->logoutResult;
}
const kq::StoreSdk kFakeSdk{&FakeInit, &FakeShutdown, &FakeStatus, &FakeLogin, &FakeLogout};

class KQExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurlGlobalInit();
    ASSERT_TRUE(server_.running()) << server_.error();
    // The two folder globals are shared by the whole process, so they are saved here and put back
    // in TearDown.
    savedProgram_ = g_programFolder;
    savedData_ = g_appDataFolder;
    g_programFolder = program_.wpath();
    g_appDataFolder = data_.wpath();
    // Written to the data folder that g_appDataFolder now names.
    ASSERT_TRUE(server_.WriteServiceIni(data_.path()));
    callback_.appId = testsupport::BackendServer::Credential("StoreAppId");
    callback_.mchId = testsupport::BackendServer::Credential("StoreMchId");
    callback_.privateKey = testsupport::BackendServer::Credential("StorePrivateKey");
    g_fake = &fake_;
    kq::SetStoreSdkForTesting(&kFakeSdk);
    // KQState is a single instance that outlives each test; clearing it drops the user a previous
    // test signed in.
    kq::KQState::Instance().Clear();
  }
  void TearDown() override {
    // The singleton would otherwise keep a pointer to callback_, which is destroyed with the
    // fixture. The fake SDK is likewise taken out before g_fake becomes null, because its
    // functions dereference g_fake.
    kq::KQState::Instance().SetCallback(nullptr, 0);
    kq::SetStoreSdkForTesting(nullptr);
    g_fake = nullptr;
    g_programFolder = savedProgram_;
    g_appDataFolder = savedData_;
  }

  testsupport::BackendServer server_;
  ScratchFolder program_, data_;
  std::wstring savedProgram_, savedData_;
  FakeSdk fake_;
  FakeKQCallback callback_;
};

TEST_F(KQExportsTest, NullCallbackTouchesNoSdkAndLoginsFail) {
  KQ_Init(nullptr, 3);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_FALSE(KQ_Login());
  // With a signed-in status, the only thing left to make the check fail is the absent callback.
  fake_.status = R"({"loginInfo":{"loginstatus":true,"token":"kq-token-u7"}})";
  EXPECT_FALSE(KQ_IsLogin());  // the exchange refuses to run without a callback
  ASSERT_NE(KQ_GetUserId(), nullptr);
  EXPECT_STREQ(KQ_GetUserId(), "");
  EXPECT_STREQ(KQ_GetUserName(), "");
}

TEST_F(KQExportsTest, InitGivesSettingsAndExchangesTheSignedInUsersToken) {
  fake_.status = R"({"loginInfo":{"loginstatus":1,"token":"kq-token-u9"}})";
  KQ_Init(&callback_, 0);
  // Guards the two indexed reads below.
  ASSERT_GE(fake_.calls.size(), 2u);
  EXPECT_EQ(fake_.calls[0], "init");
  // Init queries the status with a 2048-byte buffer, while the login path uses 1024.
  EXPECT_EQ(fake_.calls[1], "status2048");
  EXPECT_EQ(fake_.settings, "{\n   \"appid\" : \"" + callback_.appId + "\",\n   \"key\" : \"" +
                                callback_.privateKey + "\",\n   \"mchId\" : \"" + callback_.mchId +
                                "\"\n}\n");
  // The service derives the user from the token: "kq-token-u9" gives id "u9" and name "store-u9".
  EXPECT_STREQ(KQ_GetUserId(), "u9");
  EXPECT_STREQ(KQ_GetUserName(), "store-u9");
  EXPECT_TRUE(callback_.errors.empty());
}

TEST_F(KQExportsTest, InitFailuresStopEarly) {
  fake_.initResult = 1;
  KQ_Init(&callback_, 0);
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"init"});
  // Assigning in place clears the recorded calls and initResult while g_fake still points at the
  // same object.
  fake_ = FakeSdk();
  fake_.statusResult = 1;
  KQ_Init(&callback_, 0);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"init", "status2048"}));
  EXPECT_STREQ(KQ_GetUserId(), "");
}

TEST_F(KQExportsTest, LoginSignsInThroughTheSdkOrReusesAnAcceptedToken) {
  KQ_Init(&callback_, 5);
  // Drops the calls made by KQ_Init, so the next check sees only those of KQ_Login.
  fake_.calls.clear();
  EXPECT_TRUE(KQ_Login());  // signed out: the SDK's sign-in runs and reports the user
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"status1024", "login"}));
  // The id comes from the token in statusAfterLogin, exchanged when the sign-in report reached the
  // handler.
  EXPECT_STREQ(KQ_GetUserId(), "u7");
  fake_.calls.clear();
  EXPECT_TRUE(KQ_Login());  // signed in with an accepted token: no second sign-in
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"status1024"});
  EXPECT_TRUE(KQ_IsLogin());
  EXPECT_STREQ(KQ_GetToken(false), "kq-token-u7");
}

TEST_F(KQExportsTest, RefusedTokenReinitialisesAndSignsIn) {
  KQ_Init(&callback_, 0);
  // The SDK says signed in, but the service refuses this token. KQ_Login must then initialise the
  // SDK again and sign in, not trust the status alone.
  fake_.status = R"({"loginInfo":{"loginstatus":true,"token":"bad-token"}})";
  fake_.statusAfterLogin = R"({"loginInfo":{"loginstatus":true,"token":"kq-token-u8"}})";
  fake_.calls.clear();
  EXPECT_TRUE(KQ_Login());
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"status1024", "init", "login"}));
  EXPECT_STREQ(KQ_GetUserId(), "u8");
  // The one error is the refusal of the first token; the exchange after the new sign-in adds none.
  ASSERT_EQ(callback_.errors.size(), 1u);
  EXPECT_EQ(callback_.errors[0].code, 40100);
  fake_.loginResult = 1;
  // Set again because the successful login above replaced the status with u8's token.
  fake_.status = R"({"loginInfo":{"loginstatus":true,"token":"bad-token"}})";
  EXPECT_FALSE(KQ_Login());
}

TEST_F(KQExportsTest, LoginStatusTable) {
  KQ_Init(&callback_, 0);
  struct Case {
    const char* status;
    bool signedIn;
  };
  // Zero, false, null and an absent loginstatus all count as signed out even beside a good token;
  // 1, true and a non-empty string count as signed in.
  const Case cases[] = {
      {R"({"loginInfo":{"loginstatus":0,"token":"kq-token-a"}})", false},
      {R"({"loginInfo":{"loginstatus":false,"token":"kq-token-a"}})", false},
      {R"({"loginInfo":{"loginstatus":null,"token":"kq-token-a"}})", false},
      {R"({"loginInfo":{"token":"kq-token-a"}})", false},
      {R"({"loginInfo":{"loginstatus":1,"token":"kq-token-a"}})", true},
      {R"({"loginInfo":{"loginstatus":true,"token":"kq-token-a"}})", true},
      {R"({"loginInfo":{"loginstatus":"yes","token":"kq-token-a"}})", true},
      {R"(not json)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake_.status = c.status;
    // Without this, the user accepted in one row would still be there when a signed-out row
    // expects an empty id.
    kq::KQState::Instance().Clear();
    EXPECT_EQ(KQ_IsLogin(), c.signedIn);
    EXPECT_STREQ(KQ_GetUserId(), c.signedIn ? "a" : "");
  }
  // A status that fills the whole buffer without a NUL is read within the buffer.
  fake_.status = std::string(1024, '{');
  EXPECT_FALSE(KQ_IsLogin());
}

TEST_F(KQExportsTest, LogoutKeepsTheUserUntilTheSdkSignsOut) {
  fake_.status = R"({"loginInfo":{"loginstatus":true,"token":"kq-token-u5"}})";
  KQ_Init(&callback_, 0);
  EXPECT_TRUE(KQ_Logout());
  // A successful KQ_Logout only asks for the sign-out; the user and token go when the SDK's logout
  // callback runs, which must accept a null argument.
  EXPECT_STREQ(KQ_GetUserId(), "u5");
  fake_.onLogout(nullptr);
  EXPECT_STREQ(KQ_GetUserId(), "");
  EXPECT_EQ(kq::KQState::Instance().Token(), "");
  fake_.logoutResult = 1;
  EXPECT_FALSE(KQ_Logout());
}

TEST_F(KQExportsTest, NotificationAfterUninitReachesNoCallback) {
  KQ_Init(&callback_, 0);
  KQ_Uninit();
  EXPECT_EQ(fake_.calls.back(), "shutdown");
  // A late sign-in report from the SDK's thread: the exchange needs the callback and must not
  // touch the gone window.
  std::thread([] {
    // This token is one the service refuses, so an exchange that still had the callback would have
    // recorded an error in it.
    g_fake->onLoginState(R"({"loginInfo":{"loginstatus":true,"token":"bad-token"}})");
  }).join();
  EXPECT_TRUE(callback_.errors.empty());
  EXPECT_STREQ(KQ_GetUserId(), "");
}

TEST_F(KQExportsTest, UnreadableKeyStillSendsAndTheServiceRefusesTheEmptySign) {
  KQ_Init(&callback_, 0);
  // Changed after KQ_Init, which shows that the key is read from the callback at the time of the
  // exchange.
  callback_.privateKey = "not a key";
  fake_.status = R"({"loginInfo":{"loginstatus":true,"token":"kq-token-u1"}})";
  EXPECT_FALSE(KQ_IsLogin());
  ASSERT_EQ(callback_.errors.size(), 1u);
  EXPECT_EQ(callback_.errors[0].code, 40001);
  EXPECT_EQ(callback_.errors[0].message, "sign error");
}

TEST_F(KQExportsTest, GetTokenWithRefreshSignsInAgain) {
  KQ_Init(&callback_, 0);
  EXPECT_STREQ(KQ_GetToken(false), "kq-token-u7");  // empty token: signs in
  fake_.calls.clear();
  EXPECT_STREQ(KQ_GetToken(false), "kq-token-u7");
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_STREQ(KQ_GetToken(true), "kq-token-u7");
  // A refresh asks the SDK again even though a token is held. The earlier login left the status
  // signed in, so its token is exchanged and no "login" follows.
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"status1024"});
}

}  // namespace
