/*
 * Checks that settings load with the right defaults, survive a write and a reload, and map to
 * speech language codes. The fixture tests share the global g_config, so each one runs in its own
 * scratch home and calls Load before writing, which points the path at that home's config.ini.
 */
#include "common/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/AppEnv.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

class Config : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so the environment already points at the scratch home
  // here. Setting the fields to 77, which is no default, shows whether Load really assigns each
  // one.
  void SetUp() override {
    ASSERT_TRUE(InitAppEnvironment());
    for (auto* v :
         {&g_config.srt, &g_config.Mute, &g_config.RemindWhenCopy, &g_config.CanUpdate,
          &g_config.SplitAudio, &g_config.AwareDPI, &g_config.AutoUpper, &g_config.AudioLang}) {
      *v = 77;
    }
  }
  // Must stay the first member, because the initialisers below use its path.
  ScratchFolder home;
  ScopedEnv h{"HOME", home.path()};
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  ScopedEnv c{"XDG_CACHE_HOME", nullptr};
  ScopedEnv cfg{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv reg{"QELAT_REGISTRY_USER", home.file("registry")};
};

TEST_F(Config, NoFileGivesTheDefaultsAndCreatesNothing) {
  g_config.Load();
  EXPECT_EQ(g_config.path, g_appDataFolder + L"/config.ini");
  EXPECT_EQ(g_config.SavePath.Get(), g_desktopFolder);
  EXPECT_EQ(g_config.CanUpdate, 1);
  EXPECT_EQ(g_config.SplitAudio, 0);
  EXPECT_EQ(g_config.RemindWhenCopy, 1);
  EXPECT_EQ(g_config.AwareDPI, 0);
  EXPECT_EQ(g_config.AudioLang, 0);
  EXPECT_EQ(g_config.AutoUpper, 1);
  EXPECT_EQ(g_config.Mute, 0);
  EXPECT_EQ(g_config.srt, 1);
  // Loading only reads: it must not write a config.ini holding the defaults.
  EXPECT_TRUE(std::filesystem::is_empty(text::ToUtf8(g_appDataFolder)));
}

TEST_F(Config, WrittenKeysReadBackAndSavePathIsCreated) {
  const std::string out = home.file("deep/er/out");
  g_config.Load();
  // The write calls return nonzero on success.
  ASSERT_NE(g_config.WriteString(L"General", L"SavePath", text::FromUtf8(out)), 0);
  ASSERT_NE(g_config.WriteInt(L"General", L"AudioLang", 7), 0);
  ASSERT_NE(g_config.WriteInt(L"Main", L"AwareDPI", -2), 0);
  ASSERT_NE(g_config.WriteInt(L"General", L"CanUpdate", 0), 0);
  g_config.Load();
  EXPECT_EQ(g_config.SavePath.Get(), text::FromUtf8(out));
  // The second Load creates the missing folders, all three levels of them.
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(g_config.AudioLang, 7);
  // A negative number must keep its sign through the text file.
  EXPECT_EQ(g_config.AwareDPI, -2);
  EXPECT_EQ(g_config.CanUpdate, 0);
  EXPECT_EQ(g_config.GetLanguageCode(), "ja-JP");
}

TEST_F(Config, LongSavePathIsKeptWhole) {
  g_config.Load();
  // Over 300 characters in all, to catch a fixed-size path buffer, while each single name stays
  // below the usual limit of 255 bytes.
  const std::string out =
      home.file(std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c'));
  ASSERT_NE(g_config.WriteString(L"General", L"SavePath", text::FromUtf8(out)), 0);
  g_config.Load();
  EXPECT_EQ(g_config.SavePath.Get(), text::FromUtf8(out));
  EXPECT_TRUE(std::filesystem::is_directory(out));
}

TEST(ConfigCodes, LanguageCodeAndModelTables) {
  CConfig config;
  // The position is the AudioLang value. The last entry, 11, is past the known languages and falls
  // back to zh-CN, as -1 does below.
  const char* codes[] = {"zh-CN", "zh-CN-shandong", "zh-CN-sichuan", "wuu-CN", "zh-HK", "en-US",
                         "en-GB", "ja-JP",          "ko-KR",         "fr-FR",  "de-DE", "zh-CN"};
  for (int i = 0; i < 12; ++i) {
    config.AudioLang = i;
    EXPECT_EQ(config.GetLanguageCode(), codes[i]) << i;
  }
  config.AudioLang = -1;
  EXPECT_EQ(config.GetLanguageCode(), "zh-CN");
  // Values 1 and 2 have models of their own; 3 gets the same one as 0.
  int pids[] = {1537, 1737, 1837, 1537};
  for (int i = 0; i < 4; ++i) {
    config.AudioLang = i;
    EXPECT_EQ(config.GetBaiduDevPid(), pids[i]);
  }
}

}  // namespace
