// The sign-in and web-browser windows under a display, against the stand-in back end: the QR
// page and the QQ page come from two different origins (localhost and 127.0.0.1).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CaptchaCountdown.h"
#include "app/MessageDlg.h"
#include "app/NewRegDlg.h"
#include "app/WebBrowserDlg.h"
#include "app/support/ModalDriver.h"
#include "common/AppEnv.h"
#include "common/LangData.h"
#include "online/SavedAccount.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"
#include "platform_ui/support/SkinFixture.h"
#include "support/BackendServer.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/gtest/BackendSuite.h"

namespace {

class SignInWindowTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(UsePackedSkin());
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = program_.wpath();
    std::filesystem::create_directories(program_.file("language"));
    std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/app/language/cn.dat",
                               program_.file("language/cn.dat"));
    // The QR page from another origin than the account server (and its QQ page).
    const std::string ini = data_.file("service.ini");
    std::string text = ReadAll(ini);
    const std::string from = "SignInPages=" + server_->HttpsUrl();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(),
                 "SignInPages=https://localhost:" + std::to_string(server_->httpsPort()));
    WriteAll(ini, text);
    ASSERT_TRUE(
        RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"uid", L"0123456789ABCDEF"));
    server_->SetSignInAnswer("qr", "");
    server_->SetSignInAnswer("qq", "");
  }
  void TearDown() override { SetWebEngineAvailableForTesting(true); }

  static std::string ReadAll(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  static void WriteAll(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder program_, data_;
  testsupport::PrivateRegistry registry_;
};

TEST_F(SignInWindowTest, QrCodeSignInEndsWithTheWeChatAccount) {
  ASSERT_TRUE(
      server_->SetSignInAnswer("qr", R"({"result":1,"unionid":"wx-e2e","nickname":"微信<用户>"})"));
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAccount(), L"wx-e2e");
  EXPECT_EQ(dlg.GetNickname(), L"微信<用户>");
  EXPECT_EQ(dlg.GetLoginType(), 3);
  EXPECT_EQ(dlg.GetAvatarPath(), L"");
}

TEST_F(SignInWindowTest, QqSignInThroughTheBrowserWindowDownloadsTheAvatar) {
  // The QQ page's answer names its own origin's avatar address.
  bool asked = false;
  Every50ms click([&] {
    auto* dlg = FindOpenDialog<CNewRegDlg>();
    if (!dlg || asked) return asked;
    asked = true;
    dlg->OnQQLogin();
    return true;
  });
  ASSERT_TRUE(server_->SetSignInAnswer(
      "qq", "{\"result\":1,\"openid\":\"qq-e2e\",\"nickname\":\"QQ用户\",\"headurl\":\"" +
                server_->HttpsUrl() + "/signin/head.png\"}"));
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAccount(), L"qq-e2e");
  EXPECT_EQ(dlg.GetLoginType(), 2);
  EXPECT_EQ(dlg.GetAvatarPath(), GetAppDataPath(L"head"));
  struct stat st {};
  EXPECT_EQ(stat(text::ToUtf8(dlg.GetAvatarPath()).c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
}

TEST_F(SignInWindowTest, SmsSignInWithTheCodeTheServerSent) {
  const std::string mobile = "13900001111";
  int step = 0;
  BoxCloser boxes;
  Every50ms drive([&] {
    auto* dlg = FindOpenDialog<CNewRegDlg>();
    if (!dlg) return false;
    if (step == 0) {
      dlg->SetDlgItemTextW(L"userMobile", L"1390000111");  // ten digits
      dlg->OnSendVerifyCode();
      step = 1;
    } else if (step == 1 && !boxes.texts.empty()) {
      dlg->SetDlgItemTextW(L"userMobile", text::FromUtf8(mobile));
      dlg->OnSendVerifyCode();
      step = 2;
    } else if (step == 2) {
      const std::string code = server_->SmsCode(mobile);
      if (code.empty()) return false;
      EXPECT_FALSE(dlg->FindControl(L"btnSendVeryfyCode")->IsEnabled());
      dlg->SetDlgItemTextW(L"verifyCode", text::FromUtf8(code));
      dlg->OnMobileLogin();
      return true;
    }
    return false;
  });
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  ASSERT_GE(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], GetLangMessage(L"InvalidMobile"));
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAccount(), text::FromUtf8(mobile));
  EXPECT_EQ(dlg.GetNickname(), text::FromUtf8(mobile));
  EXPECT_EQ(dlg.GetLoginType(), 1);
}

TEST_F(SignInWindowTest, EngineMissingClosesWithTheMessage) {
  SetWebEngineAvailableForTesting(false);
  BoxCloser boxes;
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_FALSE(dlg.IsSignedIn());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], GetLangMessage(L"InitNodeDllFailed"));
}

TEST_F(SignInWindowTest, ClosedPortShowsTheErrorPage) {
  int port = 0;
  // A port nobody listens on: bind, note it, close.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  close(fd);

  int page = -1;
  Every50ms watch([&] {
    auto* browser = FindOpenDialog<CWebBrowserDlg>();
    auto* step = browser ? browser->FindControl<CTabLayoutUI>(L"step") : nullptr;
    if (!step || step->GetCurSel() != 1) return false;
    page = 1;
    browser->Close(1);
    return true;
  });
  CWebBrowserDlg browser(L"http://127.0.0.1:" + std::to_wstring(port) + L"/");
  browser.Run(nullptr, L"test", L"caption");
  EXPECT_EQ(page, 1);
  EXPECT_EQ(browser.GetPageText(), L"");
}

TEST_F(SignInWindowTest, PageTextsAndTheCloseOnAHandOver) {
  Every50ms act([&] {
    auto* browser = FindOpenDialog<CWebBrowserDlg>();
    if (!browser) return false;
    browser->OnPageMessage(nullptr, L"hello", 0, 0);
    EXPECT_EQ(browser->GetPageText(), L"hello");
    browser->OnPageMessage(nullptr, L"", 0, 0);  // replaces, closes nothing
    browser->OnPageMessage(nullptr, L"{\"result\":1}", 0, 0);
    return true;
  });
  CWebBrowserDlg browser(L"");
  browser.Run(nullptr, L"test", L"caption");
  EXPECT_EQ(browser.GetPageText(), L"{\"result\":1}");
}

TEST_F(SignInWindowTest, CountdownTexts) {
  CCaptchaCountdown countdown;
  countdown.Start();
  bool finished = true;
  EXPECT_EQ(countdown.Tick(finished), FormatLangText(L"CpatchaValidTime", 120));
  EXPECT_FALSE(finished);
  for (int i = 2; i < 120; ++i) countdown.Tick(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(countdown.Tick(finished), GetLangText(L"SendCpatchaAgain"));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(countdown.IsRunning());
}

}  // namespace
