// The main window on a real display: every control the window's code drives is present under
// its accessible name once its page has been shown, the function buttons switch the pages, and
// each page is screenshotted
// (build/screenshots/main_page<N>.png).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/ResultFiles.h"
#include "app/Toast.h"
#include "common/Config.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "online/SavedAccount.h"
#include "platform/text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/WrapPieces.h"
#include "support/BuiltSkin.h"
#include "support/LoopWaits.h"
#include "support/ScratchFolder.h"
#include "support/WindowQuit.h"
#include "support/WindowScreenshot.h"

namespace {

std::string AccessibleName(GtkWidget* widget) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? name : "";
}

void Collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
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

bool WaitFor(const std::function<bool()>& done) {
  return PumpMessagesUntil(done, testsupport::kStateWaitMs);
}

// The window as it stays: the main page slid in, laid out and drawn.
bool Settled(CMainFrame* frame) {
  auto* pages = frame->FindControl<CAnimationTabLayoutUI>(L"tabMain");
  return (!pages || WaitFor([&] { return !pages->IsAnimating(); })) &&
         testsupport::PumpUntilDrawn(frame->GetGtkWindow());
}

// Renders the window's widgets into a PNG (also parts beyond the screen's edge).
void Screenshot(GtkWidget* window, const std::string& file) {
  EXPECT_TRUE(testsupport::SaveWindowScreenshot(window, file)) << file;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    g_config.path = scratch_.wpath() + L"/config.ini";
  }
  void TearDown() override {
    g_accountName = L"";
    g_nickName = L"";
  }
  // The main window, shown in the middle of the screen; it deletes itself when it closes.
  static CMainFrame* OpenFrame() {
    auto* frame = new CMainFrame;
    if (!frame->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0)) return nullptr;
    frame->CenterWindow();
    frame->ShowWindow(true);
    if (!WaitFor([&] { return gtk_widget_get_mapped(frame->GetGtkWindow()); }) || !Settled(frame))
      ADD_FAILURE() << "the main window did not come up";
    return frame;
  }
  // Closes the window as its close button does, and takes the quit it posts.
  static void CloseFrame(CMainFrame* frame) {
    HWND hwnd = frame->GetHWND();
    frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
    EXPECT_TRUE(TakePostedQuit());
  }
  ScratchFolder scratch_;
};

TEST_F(MainWindowTest, ControlsByNamePagesByClickAndScreenshots) {
  CMainFrame* frame = OpenFrame();
  ASSERT_NE(frame, nullptr);
  HWND hwnd = frame->GetHWND();
  GtkWidget* window = frame->GetGtkWindow();
  ASSERT_NE(window, nullptr);
  // Signed in after the window's start, so no account check runs (no server here).
  g_accountName = L"13800000000";
  g_nickName = L"Tester";

  const char* names[] = {
      // Title bar and footer.
      "LayoutToolbox",
      "btnToolbox",
      "btnKefu",
      "LayoutNickname",
      "tabUser",
      "btnLogin",
      "userNickname",
      "btnMenu",
      "btnMin",
      "btnClose",
      "webSite",
      "tabMain",
      // Home page.
      "Zorad2Avu",
      "Video2Txt",
      "Record2Txt",
      // Audio page.
      "Back-Audio",
      "tabAddAudio",
      "btnAddAudio",
      "btnZorad2Avu",
      "btnStopA2T",
      "titleLogoAudio",
      "addAudioFileIcon",
      "addAudioFileText",
      "cancleAudioFiles",
      "comboLangAudio",
      "layConvering",
      "scanAudio",
      "converingTitle",
      "converingText",
      // Video page.
      "Back-Video",
      "tabAddVideo",
      "btnAddVideo",
      "btnVideo2Txt",
      "btnStopV2T",
      "titleLogoVideo",
      "addVideoFileIcon",
      "addVideoFileText",
      "cancleVideoFiles",
      "comboLangVideo",
      "layConveringAtV",
      "scanVideo",
      "converingTitleAtV",
      "converingTextAtV",
      // Record page.
      "Back-Record",
      "recordText",
      "recordHint",
      "scanRecordConv",
      "comboLangRecord",
      "RecordTool",
      "btnRecordCopy",
      "btnRecordClear",
      "Recording",
      "btnRecord",
      // Single result and result list.
      "Back2",
      "converTextLayout",
      "converText",
      "btnPlay",
      "btnPause",
      "btnSRT",
      "textNoResult",
      "btnCopy",
      "listFiles",
      "openResultFolder",
  };
  // A page gets its widgets when it is first shown: a hidden page's controls are not there yet.
  EXPECT_EQ(FindByName(window, "btnAddAudio"), nullptr);
  EXPECT_NE(FindByName(window, "Zorad2Avu"), nullptr);
  // Every page of every tab shown once, then each tab back on the page it had.
  for (const wchar_t* name : {L"tabMain", L"tabAddAudio", L"tabAddVideo", L"tabUser"}) {
    auto* tab = dynamic_cast<CTabLayoutUI*>(frame->GetPaintManager()->FindControl(name));
    ASSERT_NE(tab, nullptr);
    const int shown = tab->GetCurSel();
    for (int page = 0; page < tab->GetCount(); ++page) tab->SelectItem(page);
    tab->SelectItem(shown);
  }
  EXPECT_TRUE(WaitFor([&] {
    for (const char* name : names)
      if (!FindByName(window, name)) return false;
    return true;
  }));
  for (const char* name : names) EXPECT_NE(FindByName(window, name), nullptr) << name;

  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page0.png");
  struct Step {
    const char* button;
    int page;
    const char* back;
  } steps[] = {{"Zorad2Avu", 1, "Back-Audio"},
               {"Video2Txt", 2, "Back-Video"},
               {"Record2Txt", 3, "Back-Record"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    GtkWidget* button = FindByName(window, step.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_TRUE(WaitFor([&] { return frame->GetMainPage() == step.page; }));
    EXPECT_EQ(frame->GetMainPage(), step.page);
    ASSERT_TRUE(Settled(frame));
    Screenshot(window, "main_page" + std::to_string(step.page) + ".png");

    // The page's back button is visible on this page and leads home.
    std::vector<GtkWidget*> all;
    Collect(window, all);
    GtkWidget* back = nullptr;
    for (GtkWidget* w : all)
      if (AccessibleName(w) == step.back && gtk_widget_is_visible(w)) back = w;
    ASSERT_NE(back, nullptr);
    gtk_button_clicked(GTK_BUTTON(back));
    EXPECT_TRUE(WaitFor([&] { return frame->GetMainPage() == 0; }));
    EXPECT_EQ(frame->GetMainPage(), 0);
  }

  // The result pages are reached by runs; shown here directly for their pictures.
  for (int page : {4, 5}) {
    frame->SelectMainPage(page);
    ASSERT_TRUE(Settled(frame));
    Screenshot(window, "main_page" + std::to_string(page) + ".png");
  }

  // A few states of the pages, as the runs will show them.
  frame->SelectMainPage(1);
  frame->SelectTab(L"tabAddAudio", 1);
  frame->SetControlBkImage(L"addAudioFileIcon", L"../default/images/audiofileicon3.png");
  frame->SetDlgItemTextW(L"addAudioFileText", L"已选择 3 个文件");
  frame->ShowWindow(L"btnAddAudio", false);
  frame->ShowWindow(L"btnZorad2Avu", true);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page1_chosen.png");
  frame->SelectTab(L"tabAddAudio", 2);
  frame->SetDlgItemTextW(L"converingTitle", L"正在转换 1/3：meeting.mp3");
  ::SendMessage(hwnd, WM_SCAN_ANIMATION, 1, kTimerScanAudio);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page1_converting.png");
  ::SendMessage(hwnd, WM_SCAN_ANIMATION, 0, kTimerScanAudio);

  frame->SelectMainPage(5);
  auto* list = dynamic_cast<CListUI*>(frame->GetPaintManager()->FindControl(L"listFiles"));
  ASSERT_NE(list, nullptr);
  CDialogBuilder rows;
  for (const wchar_t* file :
       {L"/home/user/meeting.mp3", L"/home/user/interview-with-a-rather-long-name.wav"}) {
    CControlUI* row =
        rows.Create(L"file_list_item.xml", nullptr, nullptr, frame->GetPaintManager());
    ASSERT_NE(row, nullptr);
    list->Add(row);
    frame->GetPaintManager()->FindSubControlByName(row, L"fileName")->SetText(file);
    frame->GetPaintManager()->FindSubControlByName(row, L"fileSize")->SetText(L"1.2MB");
  }
  EXPECT_TRUE(WaitFor([&] { return FindByName(window, "btnPlayItem") != nullptr; }));
  EXPECT_NE(FindByName(window, "btnPlayItem"), nullptr);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page5_rows.png");

  // Signed in: the nickname area replaces the sign-in button.
  g_loginType = 3;
  frame->UpdateUserDisplay(true);
  frame->SelectMainPage(0);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_signed_in.png");

  // The main menu opens under "btnMenu" with its four items.
  gtk_button_clicked(GTK_BUTTON(FindByName(window, "btnMenu")));
  auto menuItems = [] {
    GList* toplevels = gtk_window_list_toplevels();
    int items = 0;
    for (GList* l = toplevels; l; l = l->next)
      for (const char* name : {"menuSetting", "menuUpdate", "menuFeedback", "menuAbout"})
        if (FindByName(GTK_WIDGET(l->data), name)) ++items;
    g_list_free(toplevels);
    return items;
  };
  EXPECT_TRUE(WaitFor([&] { return menuItems() >= 4; }));
  EXPECT_EQ(menuItems(), 4);
  CMenuWnd::DestroyMenu();

  // The window manager's close: no run is active, so the window goes.
  CloseFrame(frame);
  EXPECT_EQ(CWindowWnd::FindWindow(CMainFrame::kWindowClassName), nullptr);
}

TEST_F(MainWindowTest, TwiceTheScaleUsesTheLargeDrawings) {
  CPaintManagerUI::SetAllDPI(192);
  auto* frame = new CMainFrame;
  ASSERT_NE(frame->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
  GtkWidget* window = frame->GetGtkWindow();
  EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_allocated_width(window) == 1440; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(window), 1440);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page0@2x.png");
  frame->SelectMainPage(3);
  ASSERT_TRUE(Settled(frame));
  Screenshot(window, "main_page3@2x.png");
  CloseFrame(frame);
  CPaintManagerUI::SetAllDPI(96);
}

// A file without text: the page keeps the others' layout, and its copy button neither touches
// the clipboard nor says it copied. With a text, both happen.
TEST_F(MainWindowTest, EmptyResultPageCopiesNothingAndSaysNothing) {
  CMainFrame* frame = OpenFrame();
  ASSERT_NE(frame, nullptr);
  HWND hwnd = frame->GetHWND();
  auto report = [&](const std::wstring& text) {
    auto* result = new ConvertResult(text, L"/media/one.wav", 1, 1);
    ::SendMessage(hwnd, WM_FILE_CONVERTED, reinterpret_cast<WPARAM>(result), 1);
    EXPECT_TRUE(testsupport::PumpQueued());
  };
  auto toastText = [] {
    CToast* toast = CToast::Peek();
    return toast ? toast->State().DisplayedText() : std::wstring();
  };

  report(L"");
  ASSERT_EQ(frame->GetMainPage(), 4);
  ASSERT_TRUE(Settled(frame));  // the page slides in
  // The hint takes the text box's place: it reaches down to the copy button's row.
  const RECT hint = frame->GetControlRect(L"textNoResult");
  const RECT copy = frame->GetControlRect(L"btnCopy");
  EXPECT_GT(hint.Height(), 200);
  EXPECT_GE(hint.bottom, copy.top - 40);
  Screenshot(frame->GetGtkWindow(), "main_page4_empty.png");

  ASSERT_TRUE(SetClipboardText(L"kept on the clipboard"));
  frame->FindControl(L"btnCopy")->Activate();
  ASSERT_TRUE(testsupport::PumpQueued());  // a copy or a toast it posted has come by now
  std::wstring clip;
  EXPECT_TRUE(GetClipboardText(clip));
  EXPECT_EQ(clip, L"kept on the clipboard");
  EXPECT_EQ(toastText(), L"");

  report(L"some words");
  frame->FindControl(L"btnCopy")->Activate();
  EXPECT_TRUE(WaitFor([&] {
    return GetClipboardText(clip) && clip == L"some words" && toastText() == GetLangText(L"Copyed");
  }));
  EXPECT_TRUE(GetClipboardText(clip));
  EXPECT_EQ(clip, L"some words");
  EXPECT_EQ(toastText(), GetLangText(L"Copyed"));

  CloseFrame(frame);
}

// A transcript long enough for its box to hold it in pieces: what the user copies (复制) and
// what is saved are the recognised text, byte for byte, and the box shows it whole.
TEST_F(MainWindowTest, ALongTranscriptIsCopiedAndSavedAsRecognised) {
  CMainFrame* frame = OpenFrame();
  ASSERT_NE(frame, nullptr);
  HWND hwnd = frame->GetHWND();
  frame->SelectMainPage(3);
  ASSERT_TRUE(Settled(frame));  // the page slides in and its box has its width
  auto report = [&](const std::wstring& text, int count, int mode) {
    auto* result = new ConvertResult(text, L"/media/talk.wav", count, 1);
    ::SendMessage(hwnd, WM_FILE_CONVERTED, reinterpret_cast<WPARAM>(result), mode);
  };
  // Where the copy of `button` differs from the text (npos: nowhere). GTK hands a text on the
  // clipboard out with LF line ends.
  auto copyDiffers = [&](const wchar_t* button, std::wstring text) {
    for (size_t at = 0; (at = text.find(L"\r\n", at)) != std::wstring::npos;) text.erase(at, 1);
    EXPECT_TRUE(SetClipboardText(L"before"));
    frame->FindControl(button)->Activate();
    std::wstring clip;
    EXPECT_TRUE(WaitFor([&] { return GetClipboardText(clip) && clip != L"before"; }));
    return clip == text ? std::wstring::npos
                        : std::mismatch(clip.begin(), clip.end(), text.begin(), text.end()).first -
                              clip.begin();
  };

  // A recording's sentences add up in its box, a paragraph now and then.
  std::wstring transcript;
  for (int i = 0; transcript.size() < 8 * WrapPieces::kPieceChars; ++i) {
    std::wstring said =
        L"sentence " + std::to_wstring(i) + L" of the talk, 第" + std::to_wstring(i) + L"句话。 ";
    if (i % 60 == 59) said += L"\r\n";
    transcript += said;
    report(said, 1, 3);
  }
  auto* box = frame->FindControl(L"recordText");
  auto* view = GTK_TEXT_VIEW(g_object_get_data(G_OBJECT(box->GetWidget()), "dui-view"));
  EXPECT_TRUE(WaitFor([&] { return WrapPieces::Of(view).BreakCount() >= 3; }));
  EXPECT_GE(WrapPieces::Of(view).BreakCount(), 3);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(view), &start, &end);
  char* shown = gtk_text_buffer_get_text(gtk_text_view_get_buffer(view), &start, &end, FALSE);
  EXPECT_TRUE(shown == text::ToUtf8(transcript));
  g_free(shown);
  EXPECT_EQ(copyDiffers(L"btnRecordCopy", transcript), std::wstring::npos);

  // The same text as one file's result: its page copies it.
  report(transcript, 1, 1);
  ASSERT_TRUE(Settled(frame));
  // Marked as playback marks a word: the sentence that begins the second piece.
  auto* result = static_cast<CRichEditUI*>(frame->FindControl(L"converText"));
  const int second = static_cast<int>(transcript.find(L"sentence 100 "));
  result->SetSel(second, second + 12);
  result->ScrollToSelection();
  ASSERT_TRUE(testsupport::PumpUntilDrawn(frame->GetGtkWindow()));
  Screenshot(frame->GetGtkWindow(), "main_page4_long_transcript.png");
  EXPECT_EQ(copyDiffers(L"btnCopy", transcript), std::wstring::npos);
  // As a batch's first file: it is saved.
  frame->BatchFolder().Set(scratch_.wpath());
  report(transcript, 2, 1);
  EXPECT_TRUE(ReadFileBytes(scratch_.file("talk.wav.txt")) == ResultTextBytes(transcript));

  CloseFrame(frame);
}

}  // namespace
