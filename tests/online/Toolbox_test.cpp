// The toolbox pop-up against the stand-in back end's toolbox host: its list, the resource
// archive it borrows, the clicks of its items and the installs they start.
#include "online/Toolbox.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/AppEnv.h"
#include "common/PrivateMessages.h"
#include "online/ToolboxData.h"
#include "online/ToolboxUpdate.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListControls.h"
#include "platform/ui/ResourceArchive.h"
#include "platform/ui/WindowRegion.h"
#include "support/BackendServer.h"
#include "support/BuiltSkin.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/ScreenState.h"
#include "support/gtest/BackendSuite.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecorder = 0, kPdf = 1, kLink = 2;

// Asks the window to draw itself anew and delivers until it has (at most 30 s), then waits until
// the X server has taken what it drew.
bool DrawnAnew(GtkWidget* window) {
  bool drawn = false;
  const gulong handler = g_signal_connect_after(
      window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return FALSE;
      }),
      &drawn);
  gtk_widget_queue_draw(window);
  const bool done = PumpMessagesUntil([&] { return drawn; }, 30000);
  g_signal_handler_disconnect(window, handler);
  if (done) gdk_display_sync(gtk_widget_get_display(window));
  return done;
}

class ToolboxTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    CPaintManagerUI::InitToolkit();
    ASSERT_TRUE(LoadBuiltSkin());
    mainArchive_ = CPaintManagerUI::GetResourceZip();
    g_tempFolder = work_.wpath();
    Configure(R"({"version":"1.0.0","zipStatus":200,"archive":null,"installerStatus":200,
                  "badSignature":false,"throttleMs":0})");
    ASSERT_EQ(RunToolboxUpdate({L"zorad2avu", nullptr, 0}), ToolboxRefresh::Replaced);
    server_->ClearRequests();
  }
  void TearDown() override {
    std::ofstream(tools_.file("go")).put('\n');  // releases waiting installers
    toolbox_.reset();
    CPaintManagerUI::SetResourceZip(mainArchive_);
  }

  void Configure(const std::string& json) {
    ASSERT_EQ(server_->Post("/test/toolbox", json, "application/json").status, 200);
  }
  // Installers that record their arguments in the tools folder; "wait" ones first wait there
  // for the file "go" (at most 20 s).
  void UseInstallers(bool wait, const std::string& extra = "") {
    const std::string dir = tools_.path();
    auto body = [&](const std::string& tool) {
      std::string text = "#!/bin/sh\necho > '" + dir + "/" + tool + ".started'\n";
      if (wait)
        text += "n=0; while [ ! -e '" + dir +
                "/go' ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\n";
      return text;
    };
    Json::Value settings;
    settings["installers"]["QelATRecorderSetup.sh"] =
        body("recorder") + "printf '%s\\n' \"$@\" > '" + dir + "/recorder.args'\n" + extra;
    settings["installers"]["QelATPdfSetup.sh"] =
        body("pdf") + "echo ran > '" + dir + "/pdf.args'\n";
    Configure(settings.toStyledString());
  }
  CControlUI* Item(int index) { return toolbox_->GetList()->GetItemAt(index); }
  CControlUI* Part(int index, const wchar_t* name) {
    return toolbox_->GetPaintManager()->FindSubControlByName(Item(index), name);
  }
  CProgressUI* Progress(int index) { return dynamic_cast<CProgressUI*>(Part(index, L"progress")); }
  void Click(int index) {
    TNotifyUI msg;
    msg.sType = DUI_MSGTYPE_CLICK;
    msg.pSender = Part(index, L"button");
    toolbox_->OnItemClick(msg);
  }
  bool Pump(const std::function<bool()>& done, int ms = 30000) {
    return PumpMessagesUntil(done, ms);
  }
  // The thread has ended and its last message (which enables the button) has arrived.
  bool InstallEnded(int index) {
    return Pump([&] { return !toolbox_->IsInstallRunning(index); }) && Pump([&] {
             CControlUI* button = Part(index, L"button");
             return button->IsOwnVisible() && button->IsEnabled() &&
                    !Progress(index)->IsOwnVisible();
           });
  }
  int InstallerRequests(const std::string& name) {
    return static_cast<int>(server_->Requests("/download/" + name).size());
  }
  void ShowToolbox() {
    toolbox_ = std::make_unique<CToolbox>();
    toolbox_->openUri = [this](const std::string& uri) {
      opened_.push_back(uri);
      return true;
    };
    toolbox_->startProgram = [this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    };
    toolbox_->Show(nullptr, 200, 150);
    ASSERT_TRUE(toolbox_->GetHWND());
    ASSERT_TRUE(toolbox_->GetList());
    ASSERT_EQ(toolbox_->GetList()->GetCount(), 3);
  }

  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_, work_, tools_;
  testsupport::PrivateRegistry registry_;
  std::shared_ptr<ResourceArchive> mainArchive_;
  std::unique_ptr<CToolbox> toolbox_;
  std::vector<std::string> opened_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(ToolboxTest, ShowsItsListFromItsArchiveAndGivesTheMainSkinBackWhenHidden) {
  ShowToolbox();
  EXPECT_TRUE(toolbox_->IsVisible());
  EXPECT_NE(CPaintManagerUI::GetResourceZip(), mainArchive_);
  EXPECT_EQ(Part(kRecorder, L"button")->GetText(), L"下载");
  EXPECT_EQ(Part(kPdf, L"button")->GetText(), L"下载");
  EXPECT_EQ(Part(kLink, L"button")->GetText(), L"了解");

  ::SendMessage(toolbox_->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(toolbox_->IsVisible());
  EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive_);
  // Its images were read while its archive was there; none comes from the main skin later.
  EXPECT_TRUE(toolbox_->GetPaintManager()->GetImage(L"images/btn_item.png"));
  EXPECT_FALSE(CPaintManagerUI::LoadResource(L"images/btn_item.png"));

  toolbox_->Show(nullptr, 200, 150);
  EXPECT_TRUE(toolbox_->IsVisible());
  EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive_);
  ::SendMessage(toolbox_->GetHWND(), WM_MOUSEWHEEL, 0, 0);
  EXPECT_TRUE(toolbox_->IsVisible());
  ::SendMessage(toolbox_->GetHWND(), WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(toolbox_->IsVisible());

  // Destroyed while shown for the first time: the main skin comes back as well.
  toolbox_.reset();
  ShowToolbox();
  EXPECT_NE(CPaintManagerUI::GetResourceZip(), mainArchive_);
  toolbox_.reset();
  EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive_);
}

TEST_F(ToolboxTest, PopupHasRoundedCornersOnTheScreen) {
  if (!CPaintManagerUI::HasScreen()) GTEST_SKIP() << "no display";
  ShowToolbox();
  // The region is set at the popup's first size: its corner pixels are cut.
  ASSERT_TRUE(Pump([&] { return !toolbox_->GetWindowRegion().empty(); }));
  const RECT rect = toolbox_->GetWindowRect();
  const int w = rect.Width(), h = rect.Height();
  const std::vector<RECT>& region = toolbox_->GetWindowRegion();
  EXPECT_EQ(region, RoundRectRegion(w, h, 3, 3));
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    EXPECT_FALSE(testsupport::ShapeHasPixel(region, x, y)) << x << "," << y;
    EXPECT_TRUE(testsupport::ShapeHasPixel(region, x == 0 ? 1 : x - 1, y)) << x << "," << y;
  }
  // The server shows it while the popup is up (it hides when another window on the shared
  // display takes the focus); then the screen is saved.
  if (PumpMessagesUntil(
          [&] { return testsupport::ServerShapeOf(toolbox_->GetGtkWindow()).size() > 1; }, 3000) &&
      DrawnAnew(toolbox_->GetGtkWindow()))
    testsupport::SaveScreenShot("toolbox_popup_rounded.png");
}

TEST_F(ToolboxTest, MissingOrUnreadableListShowsNothingAndKeepsTheMainSkin) {
  for (const char* content : std::initializer_list<const char*>{"", "not a zip archive", nullptr}) {
    std::filesystem::remove(data_.file("toolbox.dat"));
    if (content) WriteFileBytes(data_.file("toolbox.dat"), content);
    CToolbox toolbox;
    toolbox.Show(nullptr, 10, 10);
    EXPECT_FALSE(toolbox.GetHWND()) << (content ? content : "missing");
    EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive_);
  }
}

TEST_F(ToolboxTest, ClicksOpenOnlySafeLinksAndInstalledPrograms) {
  ScratchFolder installed;
  ASSERT_TRUE(
      RegSetString(RegRoot::LocalMachine, L"Software\\Installed", L"Path", installed.wpath()));
  ShowToolbox();
  const std::string folder = installed.path();
  const struct {
    const wchar_t* data;
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> started;
  } cases[] = {
      {L"url=https://a.example/x?y=1", {"https://a.example/x?y=1"}, {}},
      {L"URL=HTTPS://a.example/y;regedit=Installed;exe=tool", {"HTTPS://a.example/y"}, {}},
      {L"url=javascript:alert(1);installer=QelATPdfSetup.sh", {}, {}},
      {L"url=file:///etc/passwd", {}, {}},
      {L"regedit=Installed;exe=tool", {}, {{folder + "/tool"}}},
      {L"regedit=Installed;exe=not-there", {}, {{folder + "/not-there"}}},
      {L"regedit=Installed;exe=../../bin/sh", {}, {}},
      {L"regedit=Installed;exe=/bin/sh", {}, {}},
      {L"regedit=Installed", {}, {}},
      {L"installer=../QelATPdfSetup.sh", {}, {}},
      {L"installer=", {}, {}},
      {L"installer=QelATPdfSetup.sh;setupcommond=\"unbalanced", {}, {}},
      {L"regedit=..\\Installed;installer=a/b.sh", {}, {}},
  };
  for (const auto& c : cases) {
    opened_.clear();
    started_.clear();
    Item(kPdf)->SetUserData(c.data);
    Click(kPdf);
    EXPECT_EQ(opened_, c.opened) << text::ToUtf8(c.data);
    EXPECT_EQ(started_, c.started) << text::ToUtf8(c.data);
    EXPECT_FALSE(toolbox_->IsInstallRunning(kPdf)) << text::ToUtf8(c.data);
    EXPECT_TRUE(Part(kPdf, L"button")->IsOwnVisible()) << text::ToUtf8(c.data);
  }
  EXPECT_EQ(InstallerRequests("QelATPdfSetup.sh"), 0);
}

TEST_F(ToolboxTest, SignedInstallerRunsWithItsParametersAsArgumentsThenTheItemOffersOpen) {
  UseInstallers(false);
  ShowToolbox();
  Item(kRecorder)->SetUserData(
      L"installer=QelATRecorderSetup.sh;regedit=QelATRecorder;exe=rec;"
      L"setupcommond=--quiet \"two words\" $(touch pwned)");
  Click(kRecorder);
  EXPECT_FALSE(Part(kRecorder, L"button")->IsOwnVisible());
  EXPECT_TRUE(Progress(kRecorder)->IsOwnVisible());
  ASSERT_TRUE(InstallEnded(kRecorder));
  CControlUI* button = Part(kRecorder, L"button");
  EXPECT_TRUE(button->IsOwnVisible());
  EXPECT_TRUE(button->IsEnabled());
  EXPECT_EQ(button->GetText(), L"打开");
  ASSERT_TRUE(Pump([&] { return std::filesystem::exists(tools_.file("recorder.args")); }));
  EXPECT_EQ(ReadFileBytes(tools_.file("recorder.args")), "--quiet\ntwo words\n$(touch\npwned)\n");
  EXPECT_TRUE(std::filesystem::exists(data_.file("installers/QelATRecorderSetup.sh")));
  EXPECT_FALSE(std::filesystem::exists(data_.file("QelATRecorderSetup.sh")));
}

TEST_F(ToolboxTest, RefusedOrUnsignedInstallerEndsTheProgressAndNeverRuns) {
  UseInstallers(false);
  const struct {
    const char* settings;
    const wchar_t* caption;  // the download's end decides it; a failed install keeps it
  } cases[] = {
      {R"({"badSignature":true})", L"安装中"},
      {R"({"badSignature":false,"installerStatus":403})", L"下载"},
  };
  for (const auto& c : cases) {
    Configure(c.settings);
    ShowToolbox();
    Click(kPdf);
    ASSERT_TRUE(InstallEnded(kPdf)) << c.settings;
    CControlUI* button = Part(kPdf, L"button");
    EXPECT_TRUE(button->IsOwnVisible()) << c.settings;
    EXPECT_TRUE(button->IsEnabled()) << c.settings;
    EXPECT_EQ(button->GetText(), c.caption) << c.settings;
    // The install thread waits for an installer it started: had one run, its file would be
    // there by the time the thread ended.
    EXPECT_FALSE(std::filesystem::exists(tools_.file("pdf.args"))) << c.settings;
    toolbox_.reset();
  }
}

TEST_F(ToolboxTest, SecondClickDuringAnInstallStartsNoSecondOne) {
  UseInstallers(true);
  ShowToolbox();
  Click(kPdf);
  ASSERT_TRUE(Pump([&] { return Part(kPdf, L"button")->GetText() == L"安装中"; }));
  Click(kPdf);
  EXPECT_TRUE(Progress(kPdf)->IsOwnVisible());
  EXPECT_EQ(Progress(kPdf)->GetValue(), 0);
  EXPECT_TRUE(toolbox_->IsInstallRunning(kPdf));
  std::ofstream(tools_.file("go")).put('\n');
  ASSERT_TRUE(InstallEnded(kPdf));
  EXPECT_EQ(InstallerRequests("QelATPdfSetup.sh"), 1);
  EXPECT_EQ(Part(kPdf, L"button")->GetText(), L"打开");
}

// Without the stop, the window's end would wait out a download of some 20 s, then an installer
// that waits 20 s for its "go": a third of that lies far from the healthy time.
TEST_F(ToolboxTest, DestroyingTheWindowEndsDownloadsAndInstallerWaitsPromptly) {
  // A slow download: 400 KiB at 8 KiB per 400 ms.
  UseInstallers(true, std::string(400 * 1024, '#'));
  Configure(R"({"throttleMs":400})");
  ShowToolbox();
  Click(kRecorder);
  ASSERT_TRUE(Pump([&] { return Progress(kRecorder)->GetValue() > 0; }));
  auto start = Clock::now();
  toolbox_.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));

  // An installer still running: the wait ends, the installer goes on.
  Configure(R"({"throttleMs":0})");
  UseInstallers(true);
  ShowToolbox();
  Click(kPdf);
  ASSERT_TRUE(Pump([&] { return std::filesystem::exists(tools_.file("pdf.started")); }));
  start = Clock::now();
  toolbox_.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  std::ofstream(tools_.file("go")).put('\n');
  EXPECT_TRUE(Pump([&] { return std::filesystem::exists(tools_.file("pdf.args")); }));
}

TEST_F(ToolboxTest, PopupClosedAndShownAgainStillInstalls) {
  UseInstallers(false);
  ShowToolbox();
  ::SendMessage(toolbox_->GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(toolbox_->GetHWND());
  EXPECT_EQ(CPaintManagerUI::GetResourceZip(), mainArchive_);
  toolbox_->Show(nullptr, 200, 150);
  ASSERT_TRUE(toolbox_->GetList());
  Click(kPdf);
  ASSERT_TRUE(InstallEnded(kPdf));
  EXPECT_EQ(Part(kPdf, L"button")->GetText(), L"打开");
}

TEST_F(ToolboxTest, DownloadThatFailsBeforeAnyNotificationStillEndsTheProgress) {
  UseInstallers(false);
  ShowToolbox();
  // An address the downloader cannot even start on, and a port nobody listens on.
  for (const char* host : {"not an address", "http://127.0.0.1:1"}) {
    std::string ini = ReadFileBytes(data_.file("service.ini"));
    const size_t at = ini.find("ToolboxHost=");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, ini.find('\n', at) - at, std::string("ToolboxHost=") + host);
    WriteFileBytes(data_.file("service.ini"), ini);
    Click(kPdf);
    ASSERT_TRUE(InstallEnded(kPdf)) << host;
    EXPECT_EQ(Part(kPdf, L"button")->GetText(), L"下载") << host;
  }
  EXPECT_FALSE(std::filesystem::exists(tools_.file("pdf.started")));
}

}  // namespace
