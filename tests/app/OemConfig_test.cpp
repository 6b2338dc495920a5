#include "app/OemConfig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ScratchFolder.h"

TEST(OemConfig, ReadsThePartnerSectionWithDefaults) {
  ScratchFolder folder;
  COemConfig missing;
  EXPECT_TRUE(missing.Load(folder.wpath() + L"/oem.ini"));
  EXPECT_EQ(missing.Id, L"0");
  EXPECT_EQ(missing.Toolbox, L"");
  EXPECT_EQ(missing.HideCompanyInfo, 0);

  std::ofstream(folder.file("oem.ini")) << "[partner]\nid=68\nToolbox=abc\nHideCompanyInfo=1\n";
  COemConfig store;
  store.Load(folder.wpath() + L"/oem.ini");
  EXPECT_EQ(store.Id, L"68");
  EXPECT_EQ(store.Toolbox, L"abc");
  EXPECT_EQ(store.HideCompanyInfo, 1);
}

TEST(OemConfig, TheSkinResourceIsOnlyInTheProgram) {
  COemConfig config;
  EXPECT_FALSE(config.LoadSkinResource());  // test programs embed no skin
  EXPECT_EQ(config.skinData, nullptr);
  EXPECT_EQ(config.skinSize, 0u);
}
