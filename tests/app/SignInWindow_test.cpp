// The sign-in and web-browser windows under a display, against the stand-in back end: the QR
// page and the QQ page come from two different origins (localhost and 127.0.0.1).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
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
#include "platform/filelock.h"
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
#include "support/ScriptedHttpServer.h"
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

  // The QR page (and the other sign-in pages) from this base address instead.
  void UseSignInPages(const std::string& base) {
    const std::string ini = data_.file("service.ini");
    std::string text = ReadAll(ini);
    const size_t at = text.find("SignInPages=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    text.replace(at, end == std::string::npos ? std::string::npos : end - at,
                 "SignInPages=" + base);
    WriteAll(ini, text);
  }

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

// A page served by a loopback server of its own (its own origin).
std::vector<std::string> HtmlPage(const std::string& body) {
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
  return {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
          std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html};
}

// The sign-in window, hearing every text a page sends it.
class ListeningRegDlg : public CNewRegDlg {
 public:
  std::wstring OnPageMessage(CWkeWebkitUI* view, const std::wstring& text, int a, int b) override {
    heard.push_back(text);
    return CNewRegDlg::OnPageMessage(view, text, a, b);
  }
  bool Heard(const std::wstring& text) const {
    return std::find(heard.begin(), heard.end(), text) != heard.end();
  }
  std::vector<std::wstring> heard;
};

// Closes the sign-in window when a test's wait has gone on far too long (a failure, not a time
// the test measures).
class WindowBound {
 public:
  WindowBound()
      : end_(std::chrono::steady_clock::now() + std::chrono::seconds(90)), step_([this] {
          if (std::chrono::steady_clock::now() < end_) return false;
          ADD_FAILURE() << "the sign-in window was still open after 90 s";
          if (auto* box = FindOpenDialog<CMessageDlg>()) box->Close(7);
          if (auto* dlg = FindOpenDialog<CNewRegDlg>()) dlg->Close(1);
          return false;
        }) {}

 private:
  std::chrono::steady_clock::time_point end_;
  Every50ms step_;
};

std::vector<std::string> RegisteredAccounts(const testsupport::BackendServer& server) {
  std::vector<std::string> accounts;
  for (const Json::Value& request : server.Requests("/v1.0/register.php")) {
    const std::string target = request["target"].asString();
    const size_t at = target.find("username=");
    if (at == std::string::npos) continue;
    accounts.push_back(target.substr(at + 9, target.find('&', at) - at - 9));
  }
  return accounts;
}

// Starts the QQ sign-in (its browser window) once the sign-in window is up.
class QqSignInOnceOpen {
 public:
  QqSignInOnceOpen()
      : step_([this] {
          auto* dlg = FindOpenDialog<CNewRegDlg>();
          if (!dlg || asked_) return asked_;
          asked_ = true;
          dlg->OnQQLogin();
          return true;
        }) {}

 private:
  bool asked_ = false;
  Every50ms step_;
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
  QqSignInOnceOpen qq;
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

TEST_F(SignInWindowTest, OnlyTheTopFrameOfTheSignInPageSignsIn) {
  // The frame, from another origin, tries every way it has to the program: the bridge in its
  // own window, the top window's bridge, and the top window's messages (also in the bridge's
  // own form). Then it tells the top page, which hands over its own answer.
  testsupport::ScriptedHttpServer framed(HtmlPage(R"(<script>
var t = '{"result":1,"unionid":"IFRAME2","nickname":"frame"}';
try { window.webkit.messageHandlers.QelATBridge.postMessage(t); } catch (e) {}
try { parent.webkit.messageHandlers.QelATBridge.postMessage(t); } catch (e) {}
try { top.postMessage({bridge: 'QelATBridge', text: t}, '*'); } catch (e) {}
try { top.postMessage(t, '*'); } catch (e) {}
parent.postMessage('frame-done', '*');
</script>)"));
  testsupport::ScriptedHttpServer top(HtmlPage(R"(<script>
window.addEventListener('message', function (e) {
  if (e.data === 'frame-done')
    window.webkit.messageHandlers.QelATBridge.postMessage(
        '{"result":1,"unionid":"TOP1","nickname":"top"}');
});
</script><iframe src=")" + framed.Url("/post.html") +
                                               R"("></iframe>)"));
  ASSERT_TRUE(framed.listening() && top.listening());
  UseSignInPages(top.Url(""));
  WindowBound bound;
  ListeningRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_GE(framed.connections(), 1) << "the frame was never loaded";
  EXPECT_FALSE(dlg.Heard(L"{\"result\":1,\"unionid\":\"IFRAME2\",\"nickname\":\"frame\"}"));
  EXPECT_EQ(RegisteredAccounts(*server_), std::vector<std::string>{"TOP1"});
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAccount(), L"TOP1");
}

TEST_F(SignInWindowTest, APagePostingWhileTheErrorBoxIsUpGetsOneBox) {
  // The first hand-over's registration fails with a box; the page goes on posting every 100 ms
  // while the box is up. After its burst (and again after the reload that follows the failure)
  // it says so.
  testsupport::ScriptedHttpServer page(HtmlPage(R"(<script>
var bridge = window.webkit.messageHandlers.QelATBridge;
if (sessionStorage.getItem('burst')) {
  bridge.postMessage('reloaded');
} else {
  sessionStorage.setItem('burst', '1');
  var n = 0;
  var timer = setInterval(function () {
    bridge.postMessage('{"result":1,"unionid":"BURST","nickname":"b"}');
    if (++n === 20) { clearInterval(timer); bridge.postMessage('burst-end'); }
  }, 100);
}
</script>)"));
  ASSERT_TRUE(page.listening());
  UseSignInPages(page.Url(""));
  ASSERT_TRUE(server_->PushReply("/v1.0/register.php",
                                 R"({"result":0,"errInfo":"NoSuchKey","errMsg":"refused"})"));
  std::set<HWND> boxes;
  WindowBound bound;
  Every50ms drive([&] {
    auto* dlg = FindOpenDialog<ListeningRegDlg>();
    if (!dlg) return false;
    for (HWND hwnd : CWindowWnd::FindWindows(L"QelATConvertDialogClass"))
      if (dynamic_cast<CMessageDlg*>(CWindowWnd::FromHandle(hwnd))) boxes.insert(hwnd);
    if (dlg->Heard(L"reloaded")) {
      dlg->Close(1);
      return true;
    }
    // The box stays up until the page has posted all it had to post.
    if (dlg->Heard(L"burst-end"))
      if (auto* box = FindOpenDialog<CMessageDlg>()) box->Close(7);
    return false;
  });
  ListeningRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(RegisteredAccounts(*server_), std::vector<std::string>{"BURST"});
  EXPECT_GE(std::count(dlg.heard.begin(), dlg.heard.end(),
                       L"{\"result\":1,\"unionid\":\"BURST\",\"nickname\":\"b\"}"),
            20);
  EXPECT_FALSE(dlg.IsSignedIn());
}

TEST_F(SignInWindowTest, AnOversizeAvatarIsRefusedAndTheOldPictureKept) {
  // 64 MiB of "picture", without a length, in 4 MiB pieces.
  std::vector<std::string> reply{"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n"};
  for (int i = 0; i < 16; ++i) reply.push_back(std::string(4u << 20, 'p'));
  testsupport::ScriptedHttpServer avatar(std::move(reply), std::chrono::milliseconds(0));
  ASSERT_TRUE(avatar.listening());
  const std::string head = text::ToUtf8(GetAppDataPath(L"head"));
  WriteAll(head, "old picture");
  ASSERT_TRUE(
      RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"HeadImage", text::FromUtf8(head)));
  ASSERT_TRUE(server_->SetSignInAnswer(
      "qq", R"({"result":1,"openid":"qq-big-head","nickname":"Q","headurl":")" +
                avatar.Url("/head.png") + "\"}"));
  QqSignInOnceOpen qq;
  WindowBound bound;
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_EQ(avatar.connections(), 1);
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAvatarPath(), L"");
  const std::string kept = ReadAll(head);
  EXPECT_TRUE(kept == "old picture") << "the picture now holds " << kept.size() << " bytes";
  std::wstring stored;
  EXPECT_TRUE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"HeadImage", stored));
  EXPECT_EQ(stored, text::FromUtf8(head));
  for (const auto& entry : std::filesystem::directory_iterator(data_.path()))
    EXPECT_FALSE(platform::IsTempFileName(entry.path().filename().string()))
        << entry.path() << " was left";
}

// An avatar host that sends a few bytes now and then (10 KB/s for two minutes): never idle long
// enough for the stall limit, never done.
std::vector<std::string> TricklingAvatar() {
  std::vector<std::string> parts{
      "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1200000\r\n\r\n"};
  for (int i = 0; i < 1200; ++i) parts.emplace_back(1000, 'p');
  return parts;
}

// A QQ sign-in whose avatar trickles: the download ends at its deadline (here made short) and
// the sign-in completes without a picture, the old one kept.
TEST_F(SignInWindowTest, ASlowAvatarEndsAtItsDeadline) {
  testsupport::ScriptedHttpServer avatar(TricklingAvatar(), std::chrono::milliseconds(100));
  ASSERT_TRUE(avatar.listening());
  const std::string head = text::ToUtf8(GetAppDataPath(L"head"));
  WriteAll(head, "old picture");
  ASSERT_TRUE(server_->SetSignInAnswer(
      "qq", R"({"result":1,"openid":"qq-slow-head","nickname":"Q","headurl":")" +
                avatar.Url("/head.png") + "\"}"));
  std::chrono::steady_clock::time_point asked{};
  Every50ms watch([&] {
    if (avatar.connections() == 0) return false;
    asked = std::chrono::steady_clock::now();
    return true;
  });
  QqSignInOnceOpen qq;
  WindowBound bound;
  CNewRegDlg dlg;
  dlg.SetAvatarTimeLimit(std::chrono::seconds(2));
  dlg.Run(nullptr);
  ASSERT_EQ(avatar.connections(), 1);
  // Ended by the 2 s deadline, far before the two minutes the host would go on.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(40));
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAvatarPath(), L"");
  EXPECT_EQ(ReadAll(head), "old picture");
}

// Closing the window while the avatar trickles in ends the download at once: the window goes
// long before the avatar's own 20 s deadline, signed in without the picture.
TEST_F(SignInWindowTest, CloseEndsASlowAvatarDownloadAtOnce) {
  testsupport::ScriptedHttpServer avatar(TricklingAvatar(), std::chrono::milliseconds(100));
  ASSERT_TRUE(avatar.listening());
  ASSERT_TRUE(server_->SetSignInAnswer(
      "qq", R"({"result":1,"openid":"qq-closed","nickname":"Q","headurl":")" +
                avatar.Url("/head.png") + "\"}"));
  std::chrono::steady_clock::time_point closed{};
  Every50ms close([&] {
    auto* dlg = FindOpenDialog<CNewRegDlg>();
    if (!dlg || avatar.connections() == 0) return false;
    closed = std::chrono::steady_clock::now();
    dlg->Close(1);  // what its close button does
    return true;
  });
  QqSignInOnceOpen qq;
  WindowBound bound;
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  ASSERT_NE(closed, std::chrono::steady_clock::time_point{}) << "the avatar was never asked for";
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(7));
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAvatarPath(), L"");
}

// An attempt whose registration fails leaves nothing for the next one: a later account whose page
// names no avatar gets none, never the one the earlier attempt named.
TEST_F(SignInWindowTest, ALaterAccountNeverGetsAnEarlierAttemptsAvatar) {
  testsupport::ScriptedHttpServer avatar(
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nA's photo"});
  ASSERT_TRUE(avatar.listening());
  ASSERT_TRUE(server_->PushReply("/v1.0/register.php",
                                 R"({"result":0,"errInfo":"NoSuchKey","errMsg":"refused"})"));
  BoxCloser boxes;
  int step = 0;
  Every50ms drive([&] {
    auto* dlg = FindOpenDialog<CNewRegDlg>();
    if (!dlg || step != 0) return step != 0;
    step = 1;
    EXPECT_FALSE(dlg->ParseLoginResult(
        text::FromUtf8(R"({"result":1,"openid":"qq-A","nickname":"A","headurl":")" +
                       avatar.Url("/a.png") + "\"}"),
        SignInPage::QQ));
    EXPECT_TRUE(dlg->ParseLoginResult(L"{\"result\":1,\"openid\":\"qq-B\",\"nickname\":\"B\"}",
                                      SignInPage::QQ));
    return true;
  });
  WindowBound bound;
  CNewRegDlg dlg;
  dlg.Run(nullptr);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(dlg.IsSignedIn());
  EXPECT_EQ(dlg.GetAccount(), L"qq-B");
  EXPECT_EQ(dlg.GetAvatarPath(), L"");
  EXPECT_EQ(avatar.connections(), 0);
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
