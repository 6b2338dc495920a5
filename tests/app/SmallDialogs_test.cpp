// The about, settings and copy-notice dialogs under a display, driven by clicks on their
// controls while they run modally.
#include "app/SmallDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/OemConfig.h"
#include "app/support/ModalDriver.h"
#include "app/support/PackedLanguage.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "online/Update.h"
#include "platform/ui/Controls.h"
#include "platform_ui/support/SkinFixture.h"
#include "support/ScratchFolder.h"

namespace {

class SmallDialogsTest : public ::testing::Test {
 protected:
  // Skips where no display can be opened. The data folder is switched before GetAppDataPath builds
  // the config path, so that the dialogs write the config.ini that ConfigText() reads.
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(UsePackedSkin());
    language_.Pack("[Message]\nTitle=提示\nSavePathNotExist=保存目录不存在，请重新选择。\n");
    savedData_ = g_appDataFolder;
    g_appDataFolder = data_.wpath();
    g_config.path = GetAppDataPath(L"config.ini");
    g_config.SavePath = data_.wpath();
    // These values live in memory only: assigning them writes no file, which is why a test can
    // take an empty ConfigText() as proof that a dialog stored nothing.
    g_config.CanUpdate = 1;
    g_config.SplitAudio = 0;
    g_config.AutoUpper = 0;
    g_config.RemindWhenCopy = 1;
  }
  void TearDown() override { g_appDataFolder = savedData_; }

  // Gives an empty string when config.ini does not exist yet, as the stream then has nothing to
  // copy.
  std::string ConfigText() const {
    std::ifstream in(data_.file("config.ini"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the dialog; `act` gets it once it is up and returns true when done.
  template <class Dialog>
  void Run(std::function<bool(Dialog*)> act) {
    // The driver is set up before the dialog is shown, because ShowSmallDialog returns only once
    // the dialog has closed. Until the dialog can be found the callback answers false; after that
    // act may be called many times, and must keep its own state between calls if it works in
    // steps.
    Every50ms driver([&] {
      auto* dialog = FindOpenDialog<Dialog>();
      return dialog && act(dialog);
    });
    ShowSmallDialog<Dialog>(nullptr);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(FindOpenDialog<Dialog>(), nullptr);  // closed and deleted itself
  }

  PackedLanguage language_;
  ScratchFolder data_;
  std::wstring savedData_;
};

TEST_F(SmallDialogsTest, OptionsWriteTheStateTheyShowAfterEachClick) {
  std::vector<std::string> after;
  Run<CSettingDlg>([&](CSettingDlg* dlg) {
    EXPECT_EQ(dlg->IsDlgButtonChecked(L"optAutoUpdate"), 1);
    EXPECT_EQ(dlg->IsDlgButtonChecked(L"optSplitAudio"), 0);
    EXPECT_EQ(dlg->IsDlgButtonChecked(L"optAutoUpper"), 1);  // ticked whatever is stored
    // The box starts ticked although 0 is stored, so the first click unticks it and writes 0, and
    // the second writes 1.
    dlg->FindControl(L"optAutoUpper")->Activate();
    after.push_back(ConfigText());
    dlg->FindControl(L"optAutoUpper")->Activate();
    after.push_back(ConfigText());
    dlg->FindControl(L"optSplitAudio")->Activate();
    dlg->FindControl(L"btnClose")->Activate();  // unchanged folder: nothing more written
    after.push_back(ConfigText());
    return true;
  });
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after[0].find("AutoUpper=0"), std::string::npos) << after[0];
  EXPECT_NE(after[1].find("AutoUpper=1"), std::string::npos) << after[1];
  EXPECT_NE(after[2].find("SplitAudio=1"), std::string::npos);
  EXPECT_EQ(after[2].find("SavePath"), std::string::npos) << after[2];
  EXPECT_EQ(g_config.AutoUpper, 1);
  EXPECT_EQ(g_config.SplitAudio, 1);
}

// Tries three paths in one open dialog: one that is missing, one that is a plain file, and a real
// folder. Each refused close brings up a message box and leaves the dialog open, so the callback
// returns false and goes on in a later call, when boxes has recorded that box's text.
TEST_F(SmallDialogsTest, FolderMustExistAndBeAFolder) {
  ScratchFolder other;
  std::ofstream(other.file("plain-file")) << "x";
  BoxCloser boxes;
  int step = 0;
  Run<CSettingDlg>([&](CSettingDlg* dlg) {
    if (step == 0) {
      dlg->SetDlgItemTextW(L"SavePath", data_.wpath() + L"/missing");
      dlg->FindControl(L"btnClose")->Activate();
      step = 1;
      return false;
    }
    if (step == 1 && boxes.texts.size() == 1) {
      dlg->SetDlgItemTextW(L"SavePath", other.wpath() + L"/plain-file");
      dlg->FindControl(L"btnClose")->Activate();
      step = 2;
      return false;
    }
    if (step == 2 && boxes.texts.size() == 2) {
      dlg->SetDlgItemTextW(L"SavePath", other.wpath());
      dlg->FindControl(L"btnClose")->Activate();
      return true;
    }
    return false;
  });
  // Still two after the third close: the real folder was taken without a message.
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], L"保存目录不存在，请重新选择。");
  EXPECT_EQ(g_config.SavePath.Get(), other.wpath());
  EXPECT_NE(ConfigText().find("SavePath=" + other.path()), std::string::npos);
}

TEST_F(SmallDialogsTest, NotRemindSwitchesTheCopyNoticeOff) {
  Run<CMessageCopyDlg>([&](CMessageCopyDlg* dlg) {
    dlg->FindControl(L"btnClose")->Activate();  // not ticked: nothing changes
    return true;
  });
  EXPECT_EQ(g_config.RemindWhenCopy, 1);
  EXPECT_EQ(ConfigText(), "");
  Run<CMessageCopyDlg>([&](CMessageCopyDlg* dlg) {
    dlg->FindControl(L"NotRemind")->Activate();
    dlg->FindControl(L"btnClose")->Activate();
    return true;
  });
  EXPECT_EQ(g_config.RemindWhenCopy, 0);
  EXPECT_NE(ConfigText().find("RemindWhenCopy=0"), std::string::npos);
}

TEST_F(SmallDialogsTest, AboutShowsVersionAndIdAndCanHideTheMaker) {
  for (int hide : {0, 1}) {
    // Set before the dialog is built, and put back to 0 after the loop because the object is
    // global and later tests in the process share it.
    g_oemConfig.HideCompanyInfo = hide;
    Run<CAboutDlg>([&](CAboutDlg* dlg) {
      EXPECT_EQ(dlg->GetDlgItemText(L"LabelUID"), g_update.uid);
      EXPECT_EQ(dlg->GetDlgItemText(L"LabelVersion"), GetInstalledVersion());
      for (const wchar_t* name : {L"labelSite", L"buttonSite", L"CompanyName"})
        EXPECT_EQ(dlg->FindControl(name)->IsOwnVisible(), hide == 0) << hide;
      dlg->FindControl(L"btnClose")->Activate();
      return true;
    });
  }
  g_oemConfig.HideCompanyInfo = 0;
}

// Uses no fixture and so runs without a display too. The second argument is the folder in use:
// equal to a valid first one it gives Unchanged, otherwise Changed. An empty, absent or non-folder
// first path gives Missing.
TEST(SavePathCheck, Table) {
  ScratchFolder folder;
  std::ofstream(folder.file("f")) << "x";
  EXPECT_EQ(CheckSavePath(L"", L""), SavePathCheck::Missing);
  EXPECT_EQ(CheckSavePath(folder.wpath() + L"/nope", L""), SavePathCheck::Missing);
  EXPECT_EQ(CheckSavePath(folder.wpath() + L"/f", L""), SavePathCheck::Missing);
  EXPECT_EQ(CheckSavePath(folder.wpath(), folder.wpath()), SavePathCheck::Unchanged);
  EXPECT_EQ(CheckSavePath(folder.wpath(), L"/other"), SavePathCheck::Changed);
}

}  // namespace
