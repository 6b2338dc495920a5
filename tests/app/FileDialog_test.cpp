#include "app/FileDialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/text.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/PaintManager.h"
#include "support/LoopWaits.h"
#include "support/ScratchFolder.h"

namespace {

const wchar_t kAudioFilter[] = L"音频(MP3/WAV/PCM/AMR/M4A)\0*.mp3;*.wav;*.pcm;*.amr;*.m4a;\0";

GtkFileChooser* FindChooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_FILE_CHOOSER(w->data);
  g_list_free(windows);
  return found;
}

// Plays the user at the open dialog from a timer: opens the files' folder, selects one file or
// every file in it, then answers once the dialog reports them selected.
class ChooserUser {
 public:
  ChooserUser(std::vector<std::string> files, int response)
      : files_(std::move(files)), response_(response) {
    std::sort(files_.begin(), files_.end());
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_TIMER) Step();
      return 0;
    });
    SetTimer(target_, 1, 20);
  }
  ~ChooserUser() { DestroyMessageTarget(target_); }
  std::string filterName;

 private:
  void Step() {
    GtkFileChooser* chooser = FindChooser();
    if (!chooser) return;
    if (!selected_) {
      selected_ = true;
      if (GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser))
        filterName = gtk_file_filter_get_name(filter);
      gchar* folder = g_path_get_dirname(files_.front().c_str());
      gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
      return;
    }
    std::vector<std::string> selected;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) selected.push_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
    std::sort(selected.begin(), selected.end());
    if (selected != files_ && std::chrono::steady_clock::now() < giveUp_) {
      // The folder loads asynchronously: select again until the dialog holds them. Selecting a
      // file by name replaces the selection, so several files are chosen as "every file here".
      if (files_.size() == 1)
        gtk_file_chooser_select_filename(chooser, files_.front().c_str());
      else
        gtk_file_chooser_select_all(chooser);
      return;
    }
    KillTimer(target_, 1);
    gtk_dialog_response(GTK_DIALOG(chooser), response_);
  }
  std::vector<std::string> files_;
  int response_;
  HWND target_ = nullptr;
  bool selected_ = false;
  // Answered as it stands once the dialog has not held the files for this long.
  const std::chrono::steady_clock::time_point giveUp_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kStateWaitMs);
};

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    for (const char* name : {"one.mp3", "TWO.WAV", "three.m4a"})
      WriteFileBytes(folder_.file(name), "x");
  }
  ScratchFolder folder_;
};

TEST_F(FileDialogTest, ChosenFilesComeBackAsFullPaths) {
  struct Case {
    std::vector<std::string> names;
  } cases[] = {{{"one.mp3"}}, {{"one.mp3", "TWO.WAV", "three.m4a"}}};
  for (const Case& c : cases) {
    std::vector<std::string> files;
    for (const std::string& n : c.names) files.push_back(folder_.file(n));
    ChooserUser user(files, GTK_RESPONSE_ACCEPT);
    std::vector<std::wstring> paths{L"/kept/earlier.mp3"};
    ASSERT_TRUE(ShowOpenFileDialog(nullptr, kAudioFilter, false, paths));
    EXPECT_EQ(user.filterName, "音频(MP3/WAV/PCM/AMR/M4A)");
    ASSERT_EQ(paths.size(), files.size() + 1);
    EXPECT_EQ(paths[0], L"/kept/earlier.mp3");
    std::vector<std::wstring> expected;
    for (const std::string& f : files) expected.push_back(text::FromUtf8(f));
    std::vector<std::wstring> got(paths.begin() + 1, paths.end());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(FileDialogTest, CancelLeavesThePathsAsTheyWere) {
  ChooserUser user({folder_.file("one.mp3")}, GTK_RESPONSE_CANCEL);
  std::vector<std::wstring> paths{L"/kept/earlier.mp3"};
  EXPECT_FALSE(ShowOpenFileDialog(nullptr, kAudioFilter, false, paths));
  EXPECT_EQ(paths, std::vector<std::wstring>{L"/kept/earlier.mp3"});
}

// The folder dialog is asked again and again (the same dialog each time): each answer comes back,
// and a cancel leaves the folder as it was.
TEST_F(FileDialogTest, FolderChooserAnswersEachTimeItIsAsked) {
  const std::string wanted = folder_.path();
  for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
    SCOPED_TRACE(response);
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kStateWaitMs);
    HWND target = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg != WM_TIMER) return 0;
      GtkFileChooser* chooser = FindChooser();
      if (!chooser) return 0;
      gchar* current = gtk_file_chooser_get_filename(chooser);
      const bool there = current && wanted == current;
      g_free(current);
      if (!there && std::chrono::steady_clock::now() < giveUp) {
        gtk_file_chooser_set_current_folder(chooser, wanted.c_str());
        return 0;
      }
      gtk_dialog_response(GTK_DIALOG(chooser), response);
      return 0;
    });
    SetTimer(target, 1, 20);
    std::wstring folder = L"/kept";
    const bool accepted = RunFolderChooser(nullptr, folder);
    DestroyMessageTarget(target);
    EXPECT_EQ(accepted, response == GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(folder, accepted ? text::FromUtf8(wanted) : L"/kept");
  }
}

// Each dialog, shown, lies wholly on the screen's work area, its buttons within reach, also when
// it asks for more room than the screen has (as it does for the size it had on a larger screen,
// or for its contents): first as it opens, then once it has asked.
TEST_F(FileDialogTest, EachDialogFitsTheScreen) {
  const std::function<bool()> dialogs[] = {
      [] {
        std::vector<std::wstring> paths;
        return ShowOpenFileDialog(nullptr, kAudioFilter, false, paths);
      },
      [] {
        std::wstring folder = L"/kept";
        return RunFolderChooser(nullptr, folder);
      },
      [this] {
        std::wstring path;
        return RunSaveFileChooser(nullptr, text::FromUtf8(folder_.path()), L"a.srt", path);
      },
  };
  for (const auto& show : dialogs) {
    std::vector<GdkRectangle> frames;
    GdkRectangle area{};
    bool paintedSinceAsking = false;
    GdkFrameClock* clock = nullptr;
    gulong watch = 0;
    HWND target = CreateMessageTarget([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg != WM_TIMER) return 0;
      GtkWidget* dialog = nullptr;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
          dialog = GTK_WIDGET(w->data);
      g_list_free(windows);
      if (!dialog || (!frames.empty() && !paintedSinceAsking)) return 0;
      // The toolkit sends a window's new size before it paints it; the server has it after a
      // round trip.
      gdk_display_sync(gdk_display_get_default());
      GdkWindow* window = gtk_widget_get_window(dialog);
      GdkRectangle frame{};
      gdk_window_get_frame_extents(window, &frame);
      frames.push_back(frame);
      if (frames.size() == 2) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return 0;
      }
      gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), window),
                               &area);
      gtk_window_resize(GTK_WINDOW(dialog), area.width * 2, area.height * 2);
      clock = gtk_widget_get_frame_clock(dialog);
      watch = g_signal_connect_swapped(clock, "after-paint",
                                       G_CALLBACK(+[](bool* painted) { *painted = true; }),
                                       &paintedSinceAsking);
      gtk_widget_queue_draw(dialog);
      return 0;
    });
    SetTimer(target, 1, 20);
    EXPECT_FALSE(show());
    DestroyMessageTarget(target);
    if (watch) g_signal_handler_disconnect(clock, watch);
    ASSERT_EQ(frames.size(), 2u);
    for (const GdkRectangle& frame : frames) {
      EXPECT_GE(frame.x, area.x);
      EXPECT_GE(frame.y, area.y);
      EXPECT_LE(frame.x + frame.width, area.x + area.width) << frame.width;
      EXPECT_LE(frame.y + frame.height, area.y + area.height) << frame.height;
    }
  }
}

}  // namespace
