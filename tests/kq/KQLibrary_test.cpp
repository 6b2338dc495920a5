// The built library, opened by path as the program opens it, signing in through the stand-in
// store SDK beside it and the local back end's token service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/CurlHttp.h"
#include "kq/KQ.h"
#include "kq/support/FakeCallback.h"
#include "platform/library.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/ScratchFolder.h"

namespace {

TEST(KQLibrary, SignsInAndOutThroughTheStandInSdk) {
  CurlGlobalInit();  // the library never starts libcurl itself
  testsupport::BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder xdg;
  ScopedEnv dataHome("XDG_DATA_HOME", xdg.path());
  ScopedEnv cacheHome("XDG_CACHE_HOME", xdg.file("cache"));
  ScopedEnv user("KQSDK2_USER", "kq424242");
  std::filesystem::create_directories(xdg.file("QelATConvert"));
  ASSERT_TRUE(server.WriteServiceIni(xdg.file("QelATConvert")));

  HMODULE library = LoadLibraryW(text::FromUtf8(std::string(TEST_BINARY_DIR) + "/app/libKQ.so"));
  ASSERT_NE(library, nullptr) << GetLastLibraryError();
  auto init = GetProcAddressAs<void (*)(IKQCallback*, int)>(library, "KQ_Init");
  auto login = GetProcAddressAs<bool (*)()>(library, "KQ_Login");
  auto isLogin = GetProcAddressAs<bool (*)()>(library, "KQ_IsLogin");
  auto logout = GetProcAddressAs<bool (*)()>(library, "KQ_Logout");
  auto userId = GetProcAddressAs<const char* (*)()>(library, "KQ_GetUserId");
  auto userName = GetProcAddressAs<const char* (*)()>(library, "KQ_GetUserName");
  auto uninit = GetProcAddressAs<void (*)()>(library, "KQ_Uninit");
  ASSERT_TRUE(init && login && isLogin && logout && userId && userName && uninit);
  // Nothing but the exports is visible.
  EXPECT_EQ(GetProcAddress(library, "_ZN2kq13ExchangeTokenEv"), nullptr);
  EXPECT_EQ(GetProcAddress(library, "_ZN2kq7KQState8InstanceEv"), nullptr);

  FakeKQCallback callback;
  callback.appId = testsupport::BackendServer::Credential("StoreAppId");
  callback.mchId = testsupport::BackendServer::Credential("StoreMchId");
  callback.privateKey = testsupport::BackendServer::Credential("StorePrivateKey");
  init(&callback, 0);
  EXPECT_FALSE(isLogin());
  EXPECT_TRUE(login());
  EXPECT_STREQ(userId(), "kq424242");
  EXPECT_STREQ(userName(), "store-kq424242");
  EXPECT_TRUE(isLogin());
  EXPECT_TRUE(logout());
  EXPECT_STREQ(userId(), "");
  EXPECT_FALSE(isLogin());
  uninit();
  EXPECT_TRUE(callback.errors.empty());
  // The token service saw one signed exchange per sign-in check.
  EXPECT_GE(server.Requests("/cloud-intermodal-core/api/v1/oauth/token").size(), 2u);
}

}  // namespace
