// The main window on a real display: every control the window's code drives is present under
// its accessible name, the function buttons switch the pages, and each page is screenshotted
// (build/screenshots/main_page<N>.png).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "common/Config.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

bool LoadBuiltSkin() {
  std::ifstream in(TEST_BINARY_DIR "/skin.zip", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  CPaintManagerUI::SetInstancePath(TEST_BINARY_DIR L"/app/");
  return !data.empty() && CPaintManagerUI::SetResourceZip(data.data(), data.size(), L"");
}

std::string AccessibleName(GtkWidget* widget) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? name : "";
}

void Collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget),
                         [](GtkWidget* child, gpointer data) {
                           Collect(child, *static_cast<std::vector<GtkWidget*>*>(data));
                         },
                         &out);
}

GtkWidget* FindByName(GtkWidget* root, const std::string& name) {
  std::vector<GtkWidget*> all;
  Collect(root, all);
  for (GtkWidget* w : all)
    if (AccessibleName(w) == name) return w;
  return nullptr;
}

void Pump(int ms) {
  PumpMessagesUntil([] { return false; }, ms);
}

void Screenshot(GtkWidget* window, const std::string& file) {
  std::string folder = TEST_BINARY_DIR "/screenshots";
  mkdir(folder.c_str(), 0755);
  GdkWindow* gdk = gtk_widget_get_window(window);
  ASSERT_NE(gdk, nullptr);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (folder + "/" + file).c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    g_config.path = scratch_.wpath() + L"/config.ini";
    g_accountName = L"13800000000";
    g_nickName = L"Tester";
  }
  void TearDown() override {
    g_accountName = L"";
    g_nickName = L"";
  }
  ScratchFolder scratch_;
};

TEST_F(MainWindowTest, ControlsByNamePagesByClickAndScreenshots) {
  auto* frame = new CMainFrame;
  ASSERT_NE(frame->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
  frame->CenterWindow();
  frame->ShowWindow(true);
  HWND hwnd = frame->GetHWND();
  Pump(600);
  GtkWidget* window = frame->GetGtkWindow();
  ASSERT_NE(window, nullptr);

  const char* names[] = {
      // Title bar and footer.
      "LayoutToolbox", "btnToolbox", "btnKefu", "LayoutNickname", "tabUser", "btnLogin",
      "userNickname", "btnMenu", "btnMin", "btnClose", "webSite", "tabMain",
      // Home page.
      "Zorad2Avu", "Video2Txt", "Record2Txt",
      // Audio page.
      "Back-Audio", "tabAddAudio", "btnAddAudio", "btnZorad2Avu", "btnStopA2T", "titleLogoAudio",
      "addAudioFileIcon", "addAudioFileText", "cancleAudioFiles", "comboLangAudio", "layConvering",
      "scanAudio", "converingTitle", "converingText",
      // Video page.
      "Back-Video", "tabAddVideo", "btnAddVideo", "btnVideo2Txt", "btnStopV2T", "titleLogoVideo",
      "addVideoFileIcon", "addVideoFileText", "cancleVideoFiles", "comboLangVideo", "layConveringAtV",
      "scanVideo", "converingTitleAtV", "converingTextAtV",
      // Record page.
      "Back-Record", "recordText", "recordHint", "scanRecordConv", "comboLangRecord", "RecordTool",
      "btnRecordCopy", "btnRecordClear", "Recording", "btnRecord",
      // Single result and result list.
      "Back2", "converTextLayout", "converText", "btnPlay", "btnPause", "btnSRT", "textNoResult",
      "btnCopy", "listFiles", "openResultFolder",
  };
  for (const char* name : names) EXPECT_NE(FindByName(window, name), nullptr) << name;

  Screenshot(window, "main_page0.png");
  struct Step {
    const char* button;
    int page;
    const char* back;
  } steps[] = {{"Zorad2Avu", 1, "Back-Audio"}, {"Video2Txt", 2, "Back-Video"}, {"Record2Txt", 3, "Back-Record"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    GtkWidget* button = FindByName(window, step.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    gtk_button_clicked(GTK_BUTTON(button));
    Pump(400);
    EXPECT_EQ(frame->GetMainPage(), step.page);
    Screenshot(window, "main_page" + std::to_string(step.page) + ".png");

    // The page's back button is visible on this page and leads home.
    std::vector<GtkWidget*> all;
    Collect(window, all);
    GtkWidget* back = nullptr;
    for (GtkWidget* w : all)
      if (AccessibleName(w) == step.back && gtk_widget_is_visible(w)) back = w;
    ASSERT_NE(back, nullptr);
    gtk_button_clicked(GTK_BUTTON(back));
    Pump(400);
    EXPECT_EQ(frame->GetMainPage(), 0);
  }

  // The result pages are reached by runs; shown here directly for their pictures.
  for (int page : {4, 5}) {
    frame->SelectMainPage(page);
    Pump(400);
    Screenshot(window, "main_page" + std::to_string(page) + ".png");
  }

  // The window manager's close: no run is active, so the window goes.
  frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(PumpMessagesUntil([&] { return !IsWindow(hwnd); }, 3000));
  EXPECT_EQ(CWindowWnd::FindWindow(CMainFrame::kWindowClassName), nullptr);
  RunMessageLoop();  // takes the quit the window posted
}

}  // namespace
