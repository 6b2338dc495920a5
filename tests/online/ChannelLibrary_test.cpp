/*
 * Checks the binding to the channel library with no library, a complete one and one that lacks an
 * export. Each case folds its checks into the exit status of a child process, where 0 means that
 * they held. The fake library keeps a log of its calls, which shows what reached it and in which
 * order.
 */
#include "online/ChannelLibrary.h"

#include <gtest/gtest.h>

#include <string>

#include "common/AppEnv.h"
#include "kq/support/FakeCallback.h"
#include "platform/text.h"

namespace {

// The binding loads once per process, so each case runs in a child process of its own.
class ChannelLibraryTest : public ::testing::Test {
 protected:
  static void UseFolder(const std::string& variant) {
    g_programFolder = text::FromUtf8(std::string(TEST_BINARY_DIR) + "/tests/fake-kq/" + variant);
  }
  // The log is fetched through g_channelLibrary, which must still be loaded, even after
  // ChannelUninit. A missing export gives an empty text, which matches none of the expected logs.
  static std::string Calls() {
    auto calls = GetProcAddressAs<const char* (*)()>(g_channelLibrary, "FakeKQ_Calls");
    return calls ? calls() : "";
  }
};

// ChannelUninit runs before the exit, so a crash in it would fail the case as well.
TEST_F(ChannelLibraryTest, NoLibraryGivesTheFallbackValues) {
  EXPECT_EXIT(
      {
        g_programFolder = L"/nonexistent-folder";
        FakeKQCallback callback;
        LoadChannelLibrary(&callback, 0);
        const bool ok = g_channelLibrary == nullptr && !ChannelIsLogin() && !ChannelLogin() &&
                        !ChannelLogout() && ChannelGetUserId() == nullptr &&
                        ChannelGetUserName() == nullptr;
        ChannelUninit();
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two loads leave a single KQ_Init in the log.
TEST_F(ChannelLibraryTest, CompleteLibraryIsInitialisedAndCalledByName) {
  EXPECT_EXIT(
      {
        UseFolder("complete");
        FakeKQCallback callback;
        LoadChannelLibrary(&callback, 0);
        LoadChannelLibrary(&callback, 0);  // a second load changes nothing
        const bool ok = ChannelIsLogin() && ChannelLogin() && ChannelLogout() &&
                        std::string(ChannelGetUserId()) == "fake-user" &&
                        std::string(ChannelGetUserName()) == "Fake Name";
        ChannelUninit();
        const bool order = Calls() ==
                           "KQ_Init KQ_IsLogin KQ_Login KQ_Logout KQ_GetUserId KQ_GetUserName "
                           "KQ_Uninit";
        exit(ok && order ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The log holds KQ_GetUserId alone: no KQ_Init without a callback, and no entry for the absent
// name export.
TEST_F(ChannelLibraryTest, MissingExportYieldsNullAndNullCallbackSkipsInit) {
  EXPECT_EXIT(
      {
        UseFolder("partial");
        LoadChannelLibrary(nullptr, 0);
        const bool ok = g_channelLibrary != nullptr && ChannelGetUserName() == nullptr &&
                        std::string(ChannelGetUserId()) == "fake-user";
        exit(ok && Calls() == "KQ_GetUserId" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
