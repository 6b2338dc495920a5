// The update window against the stand-in back end's update host.
#include "app/UpdateDlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/support/PackedLanguage.h"
#include "common/AppEnv.h"
#include "online/SavedAccount.h"
#include "online/StatsReporter.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WaitCursor.h"
#include "platform_ui/support/SkinFixture.h"
#include "support/BackendServer.h"
#include "support/LoopWaits.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/StatsReporterAtBackend.h"
#include "support/gtest/BackendSuite.h"

using Clock = std::chrono::steady_clock;

namespace {

// Set against the installed 1.0.0, the first entry must be left out, the second has two content
// lines and the third has no "content" key at all. The adjacent literals join into one JSON array.
const char kChangelog[] =
    R"([{"version":"1.0.0","date":"2026-11-01","content":["installed already"]},)"
    R"({"version":"1.2.0","date":"2026-12-10","content":["更快的转换","字幕跟随播放"]},)"
    R"({"version":"1.1.0","date":"2026-12-01"}])";

class UpdateDlgTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    CPaintManagerUI::InitToolkit();
    ASSERT_TRUE(UsePackedSkin());
    language_.Pack("[Text]\nProductName=Orvalen 语音转文字\n[Message]\nTitle=提示\n");
    // The installed version that the dialog compares the changelog with and names in its
    // description.
    ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, kProgramRegistryKey, L"Version", L"1.0.0"));
    testsupport::PointStatsReporterAt(g_stats, *server_);
  }

  // The ASSERT returns from this helper only, so after a failed post the test is marked failed but
  // carries on.
  void Configure(const Json::Value& settings) {
    ASSERT_EQ(server_->Post("/test/update", settings.toStyledString(), "application/json").status,
              200);
  }
  bool Pump(const std::function<bool()>& done, int ms = testsupport::kStateWaitMs) {
    return PumpMessagesUntil(done, ms);
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(data_.file(name)); }

  PackedLanguage language_;
  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder data_;
  testsupport::PrivateRegistry registry_;
};

TEST_F(UpdateDlgTest, OffersTheChangelogThenShrinksShowsProgressAndCancelsPromptly) {
  Json::Value settings;
  settings["changelog"] = kChangelog;
  // 120 pieces of 8 KiB, each after a pause of a quarter second: the download would take 30 s.
  settings["installer"] = std::string(960 * 1024, 's');
  settings["throttleMs"] = 250;
  Configure(settings);

  auto* dialog = new CUpdateDlg;
  // Created without WS_VISIBLE and centred first, so the window first appears in its final place.
  ASSERT_TRUE(dialog->Create(nullptr, L"", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0));
  const HWND hwnd = dialog->GetHWND();
  dialog->CenterWindow();
  dialog->ShowWindow(true);
  auto* content = dialog->FindControl<CRichEditUI>(L"Content");
  ASSERT_NE(content, nullptr);
  // The offer arrives while messages are pumped; a title that is no longer empty marks it, and the
  // texts are read only after that.
  ASSERT_TRUE(Pump([&] { return !dialog->FindControl(L"Title")->GetText().empty(); }));
  // Releases newer than 1.0.0, in changelog order, each headed "- version (date)" with a blank
  // line between them. 1.1.0 has no content, so its block ends after the heading.
  EXPECT_EQ(content->GetText(),
            L"- 1.2.0 (2026-12-10)\r\n更快的转换\r\n字幕跟随播放\r\n\r\n- 1.1.0 (2026-12-01)\r\n");
  EXPECT_NE(dialog->FindControl(L"Description")->GetText().find(L"1.0.0"), std::wstring::npos);
  EXPECT_EQ(dialog->FindControl(L"Title")->GetText(), L"Orvalen 语音转文字");
  const RECT before = dialog->GetWindowRect();
  // With QELAT_UPDATE_SCREENSHOT=file.png, the screen is saved in the offer (file.png-offer.png)
  // and mid-download (file.png).
  const char* shot = std::getenv("QELAT_UPDATE_SCREENSHOT");
  auto saveScreen = [&](const std::string& path) {
    testsupport::PumpUntilDrawn(dialog->GetGtkWindow());
    // The capture tool gets ten seconds at most, so a hang cannot hold up the test, and its result
    // is not checked.
    process::RunOptions options;
    options.timeoutMs = 10000;
    process::Run({"import", "-window", "root", path}, options);
  };
  if (shot) saveScreen(std::string(shot) + "-offer.png");

  dialog->StartDownload();
  auto* progress = dialog->FindControl<CProgressUI>(L"progress");
  ASSERT_NE(progress, nullptr);
  // Waiting for real progress makes the layout checks and the cancel below happen in the middle of
  // a download.
  ASSERT_TRUE(Pump([&] { return progress->GetValue() >= 1; }));
  EXPECT_TRUE(dialog->FindControl(L"Cancel")->IsOwnVisible());
  EXPECT_TRUE(dialog->FindControl(L"layDownload")->IsOwnVisible());
  EXPECT_FALSE(dialog->FindControl(L"Update")->IsOwnVisible());
  EXPECT_FALSE(dialog->FindControl(L"layContent")->IsOwnVisible());
  // The new height may reach the window only after further messages, so it is awaited; the checks
  // after it show that the 200 pixels came off the bottom while the top left corner stayed put.
  EXPECT_TRUE(Pump([&] { return dialog->GetWindowRect().Height() == before.Height() - 200; }));
  const RECT after = dialog->GetWindowRect();
  EXPECT_EQ((before.bottom - before.top) - (after.bottom - after.top), 200);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  if (shot) saveScreen(shot);

  // The cancel waits for the download under the wait cursor, on the window itself.
  struct Seen {
    // Filled by the observer while CancelDownload runs and checked after it has returned.
    CUpdateDlg* dialog;
    std::vector<std::pair<bool, bool>> downloadingWhen;  // (cursor shown, still downloading)
    bool cursorOnWindow = false;
  } seen{dialog};
  // The lambda captures nothing and gets its state through the context pointer, which has to stay
  // valid until the observer is removed.
  CWaitCursor::SetObserver(
      [](bool shown, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->downloadingWhen.emplace_back(shown, s->dialog->IsDownloading());
        GdkWindow* window = gtk_widget_get_window(s->dialog->GetGtkWindow());
        // Looked up only on the "shown" call, so the flag tells whether the window had a cursor
        // during the wait and is not overwritten when the cursor goes.
        if (shown && window) s->cursorOnWindow = gdk_window_get_cursor(window) != nullptr;
      },
      &seen);
  const auto start = Clock::now();
  dialog->CancelDownload();
  // Removed right after the call, before seen goes out of scope, so no later wait cursor can write
  // to it.
  CWaitCursor::SetObserver(nullptr);
  // Well before the rest of the download would have come (a third of its 30 s).
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  if (CPaintManagerUI::HasScreen()) {
    // Exactly two events: the cursor appears while the download still runs and goes only once it
    // has stopped. CancelDownload therefore returns with the download already ended.
    EXPECT_EQ(seen.downloadingWhen,
              (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
    EXPECT_TRUE(seen.cursorOnWindow);
    EXPECT_FALSE(CWaitCursor::IsShown());
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(dialog->GetGtkWindow())), nullptr);
  }
  // The window closes itself after the cancel, but only as further messages are handled.
  EXPECT_TRUE(Pump([&] { return !IsWindow(hwnd); }));
  EXPECT_FALSE(dialog->downloadDone);
  // Neither the finished installer nor the ".upd" file may remain after a cancel.
  EXPECT_FALSE(Exists("QelATConvertSetup.exe"));
  EXPECT_FALSE(Exists("QelATConvertSetup.exe.upd"));
  // Closing the window does not delete the object, which is why downloadDone could still be read
  // above; the test owns it.
  delete dialog;
  settings = Json::Value(Json::objectValue);
  // Sets the pause back to zero so that it cannot slow the downloads of later tests on the same
  // server.
  settings["throttleMs"] = 0;
  Configure(settings);
}

TEST_F(UpdateDlgTest, EmptyInstallerCompletesAndTheDialogReportsTheDownload) {
  Json::Value settings;
  settings["installer"] = "";
  // Not a JSON list: the dialog must still open and offer the update, with an empty content box.
  settings["changelog"] = "not a list";
  Configure(settings);
  // Presses "Update" once the dialog is up, from a timer of the running modal loop.
  bool pressed = false;
  // ShowUpdateDialog blocks until the dialog closes, so the press has to come from a timer on the
  // same thread. Ticks before the dialog exists find a null pointer and do nothing, and pressed
  // keeps later ticks from starting a second download.
  HWND timer = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    auto* dialog = dynamic_cast<CUpdateDlg*>(
        CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"QelATConvertDialogClass")));
    if (msg == WM_TIMER && !pressed && dialog && dialog->FindControl(L"Update")) {
      pressed = true;
      EXPECT_EQ(dialog->FindControl(L"Content")->GetText(), L"");
      dialog->StartDownload();
    }
    return 0;
  });
  SetTimer(timer, 1, 20);
  // Nothing here closes the dialog: it has to end by itself once the download is complete, and
  // true reports that it was.
  EXPECT_TRUE(ShowUpdateDialog(nullptr));
  // The handler refers to pressed, so the target is destroyed while that variable still exists.
  DestroyMessageTarget(timer);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(Exists("QelATConvertSetup.exe"));
  // A download of zero bytes counts as complete and still leaves a file under the final name.
  EXPECT_EQ(std::filesystem::file_size(data_.file("QelATConvertSetup.exe")), 0u);
}

}  // namespace
