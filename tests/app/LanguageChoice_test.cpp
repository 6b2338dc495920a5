/*
 * Checks that choosing a language updates g_config.AudioLang and the INI file when the index
 * differs from the current one, and which combo box names count as language lists. The fixture
 * points the global g_config at a scratch folder and puts the old path and language back after
 * each test.
 */
#include "app/LanguageChoice.h"

#include <gtest/gtest.h>

#include "common/Config.h"
#include "support/ScratchFolder.h"

namespace {

class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = g_config.path;
    savedLang_ = g_config.AudioLang;
    // The file is not created here, so the first test can tell from empty bytes that nothing was
    // written.
    g_config.path = folder_.wpath() + L"/config.ini";
  }
  void TearDown() override {
    g_config.path = savedPath_;
    g_config.AudioLang = savedLang_;
  }
  ScratchFolder folder_;
  std::wstring savedPath_;
  int savedLang_ = 0;
};

TEST_F(LanguageChoiceTest, WritesOnlyWhenTheChoiceChanges) {
  g_config.AudioLang = 3;
  EXPECT_FALSE(ApplyLanguageChoice(3));
  EXPECT_EQ(ReadFileBytes(folder_.file("config.ini")), "");  // nothing written

  EXPECT_TRUE(ApplyLanguageChoice(5));
  EXPECT_EQ(g_config.AudioLang, 5);
  std::string ini = ReadFileBytes(folder_.file("config.ini"));
  EXPECT_NE(ini.find("[General]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("AudioLang=5"), std::string::npos) << ini;

  // The same choice again leaves the file as it is.
  WriteFileBytes(folder_.file("config.ini"), "[General]\r\nAudioLang=5\r\nMarker=1\r\n");
  EXPECT_FALSE(ApplyLanguageChoice(5));
  EXPECT_EQ(ReadFileBytes(folder_.file("config.ini")), "[General]\r\nAudioLang=5\r\nMarker=1\r\n");

  // Back to the first entry is a change too, and other keys stay.
  EXPECT_TRUE(ApplyLanguageChoice(0));
  ini = ReadFileBytes(folder_.file("config.ini"));
  EXPECT_NE(ini.find("AudioLang=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Marker=1"), std::string::npos) << ini;
}

TEST_F(LanguageChoiceTest, OnlyTheThreeLanguageListsCount) {
  for (const wchar_t* name : {L"comboLangAudio", L"comboLangVideo", L"comboLangRecord"})
    EXPECT_TRUE(IsLanguageCombo(name)) << name;
  // "comboLang" is a prefix of the accepted names and "comboLangAudio2" extends one, so only a
  // comparison of whole names passes.
  for (const wchar_t* name : {L"comboLang", L"tabMain", L"", L"comboLangAudio2"})
    EXPECT_FALSE(IsLanguageCombo(name));
}

}  // namespace
