/*
 * Checks the lookup order for service settings: the user's data folder first, then the program
 * folder, then the caller's default. Both service.ini files are written into scratch folders, with
 * the environment and g_programFolder redirected there. Files are rewritten between lookups, so
 * the test also relies on a changed file being noticed within one run.
 */
#include "common/ServiceSettings.h"

#include <gtest/gtest.h>

#include "common/AppEnv.h"
#include "support/ScratchFolder.h"

namespace {

// The program folder is the test binary's; its service.ini is swapped in for the test.
TEST(ServiceSettings, DataFolderOverridesKeyByKeyAndCaBundleIsRelativeToItsFile) {
  ScratchFolder home;
  ScopedEnv h("HOME", home.path());
  ScopedEnv d("XDG_DATA_HOME", nullptr);
  ScopedEnv c("XDG_CACHE_HOME", nullptr);
  ScopedEnv reg("QELAT_REGISTRY_USER", home.file("registry"));
  // Has to follow the overrides above, since the test later writes its user file below this HOME
  // and compares with g_appDataFolder.
  ASSERT_TRUE(InitAppEnvironment());
  const std::wstring savedProgram = g_programFolder;
  ScratchFolder program;
  g_programFolder = program.wpath();

  WriteFileBytes(program.file("service.ini"),
                 "[Hosts]\nSpeechHost=https://127.0.0.1:8443\nStatsHost=http://127.0.0.1:9000\n"
                 "[Network]\nCaBundle=certs/ca.pem\n");
  EXPECT_EQ(GetServiceSetting(L"Hosts", L"SpeechHost"), L"https://127.0.0.1:8443");
  // A relative bundle path is joined to the folder of the file that names it, here the program
  // folder.
  EXPECT_EQ(GetServiceSetting(L"Network", L"CaBundle"), program.wpath() + L"/certs/ca.pem");
  EXPECT_EQ(GetServiceSetting(L"Hosts", L"Missing"), L"");
  EXPECT_EQ(GetServiceSetting(L"Hosts", L"Missing", L"fallback"), L"fallback");

  WriteFileBytes(home.file(".local/share/QelATConvert/service.ini"),
                 "[hosts]\nspeechhost=https://127.0.0.1:9443\n[Network]\nCaBundle=mine.pem\n"
                 "[Credentials]\nStatsKey=\n");
  // The user's file spells section and key in lower case, and the lookup still finds them.
  EXPECT_EQ(GetServiceSetting(L"Hosts", L"SpeechHost"), L"https://127.0.0.1:9443");
  // The user's [hosts] section has no StatsHost, so this key alone comes from the program's file.
  EXPECT_EQ(GetServiceSetting(L"Hosts", L"StatsHost"), L"http://127.0.0.1:9000");
  EXPECT_EQ(GetServiceSetting(L"Network", L"CaBundle"), g_appDataFolder + L"/mine.pem");
  EXPECT_EQ(GetServiceSetting(L"Credentials", L"StatsKey", L"x"), L"");  // present and empty wins

  WriteFileBytes(home.file(".local/share/QelATConvert/service.ini"),
                 "[Network]\nCaBundle=/etc/ssl/x.pem\n");
  // An absolute bundle path comes back without a folder put in front.
  EXPECT_EQ(GetServiceSetting(L"Network", L"CaBundle"), L"/etc/ssl/x.pem");
  g_programFolder = savedProgram;
}

}  // namespace
