#include "platform/ui/FileChooser.h"

#include <gtk/gtk.h>

#include "platform/text.h"
#include "platform/ui/FileChooserAnswer.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WindowWnd.h"

namespace {

constexpr int kResponseChooseFolder = 1;

gboolean FilterCall(const GtkFileFilterInfo* info, gpointer data) {
  const auto* filter = static_cast<const FileChooserFilter*>(data);
  const char* name = info->display_name;
  std::string base;
  if (info->filename) {
    gchar* b = g_path_get_basename(info->filename);
    base = b;
    g_free(b);
    name = base.c_str();
  }
  if (!name) return FALSE;
  return filter->accepts ? filter->accepts(text::FromPathBytes(name)) : TRUE;
}

std::vector<std::wstring> ChosenPaths(GtkFileChooser* chooser, bool folderAnswer) {
  std::vector<std::wstring> chosen;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    chosen.push_back(text::FromPathBytes(static_cast<const char*>(n->data)));
    g_free(n->data);
  }
  g_slist_free(names);
  if (chosen.empty() && folderAnswer) {
    if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
      chosen.push_back(text::FromPathBytes(folder));
      g_free(folder);
    }
  }
  return chosen;
}

// A dialog of the process, made on first use and hidden (never destroyed) between uses: the
// accessibility bus keeps the accessible objects it was shown, and those of a destroyed chooser
// (its popovers above all) answer it with GTK criticals once their widgets are gone. Reused, a
// dialog also opens in the folder the user last chose from.
GtkWidget* KeepDialog(GtkWidget* dialog) {
  g_object_ref_sink(dialog);  // kept for the life of the process
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_object_set_data(G_OBJECT(dialog), "open-file-chooser", GINT_TO_POINTER(1));
  // Closing it from the window manager answers like Cancel and only hides it.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  return dialog;
}

// The open dialog moves the list's cursor to the first row of each folder it has finished
// listing, and the tree view selects the row its cursor moves to: a user who then adds rows to
// the selection (by keyboard or accessibility) would get that row too, unasked. The end of each
// listing takes that selection back, so the dialog answers with the rows the user chose.
void UnselectListedRows(GtkTreeView* list) {
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(list));
}

void WatchListing(GObject* list, GParamSpec*, gpointer) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  if (!model || !g_signal_lookup("finished-loading", G_OBJECT_TYPE(model))) return;
  // A listing that ends later: its end signal. One that has just ended (the list gets its
  // model from within that signal, before the first row is selected): right after it.
  g_signal_connect_object(model, "finished-loading",
                          G_CALLBACK(+[](GObject*, gpointer, gpointer view) {
                            UnselectListedRows(GTK_TREE_VIEW(view));
                          }),
                          list, G_CONNECT_AFTER);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer view) {
        UnselectListedRows(GTK_TREE_VIEW(view));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(list), g_object_unref);
}

void WatchFileLists(GtkWidget* widget, gpointer) {
  if (GTK_IS_TREE_VIEW(widget))
    g_signal_connect(widget, "notify::model", G_CALLBACK(WatchListing), nullptr);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), WatchFileLists, nullptr);
}

GtkWidget* OpenDialog() {
  static GtkWidget* dialog = [] {
    GtkWidget* d = KeepDialog(gtk_file_chooser_dialog_new(
        "打开", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "取消", GTK_RESPONSE_CANCEL, "打开",
        GTK_RESPONSE_ACCEPT, "选择文件夹", kResponseChooseFolder, nullptr));
    WatchFileLists(d, nullptr);
    return d;
  }();
  return dialog;
}

GtkWidget* SaveDialog() {
  static GtkWidget* dialog = [] {
    GtkWidget* d = KeepDialog(
        gtk_file_chooser_dialog_new("另存为", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                    GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr));
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    return d;
  }();
  return dialog;
}

GtkWidget* FolderDialog() {
  static GtkWidget* dialog = KeepDialog(gtk_file_chooser_dialog_new(
      "选择文件夹", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
      "选择", GTK_RESPONSE_ACCEPT, nullptr));
  return dialog;
}

// The toolkit sizes a file dialog by its contents, or by the size it last had, which a small
// screen may not hold: its buttons would lie off the screen. It is kept within the work area of
// the owner's monitor (or the first one), in its middle.
void FitToMonitor(GtkWindow* dialog, GtkWindow* parent) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
  GdkMonitor* monitor = nullptr;
  if (parent && gtk_widget_get_window(GTK_WIDGET(parent)))
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A limit rather than one resize: the dialog resizes itself whenever its contents ask for
  // another size (the location field shown, a listing loaded). Room is left for a frame.
  GdkGeometry limit{};
  limit.max_width = area.width * 9 / 10;
  limit.max_height = area.height * 9 / 10;
  gtk_window_set_geometry_hints(dialog, nullptr, &limit, GDK_HINT_MAX_SIZE);
  // Centred anew whenever its size changes: a dialog that grew from its top-left corner would
  // reach past the screen's edge.
  gtk_window_set_position(dialog, GTK_WIN_POS_CENTER_ALWAYS);
}

// Runs the chooser modally over the owner; `take` reads the answer before the dialog is hidden.
// A response for which `keepOpen` (when given) says true is no answer: the dialog stays.
void RunModalChooser(GtkWidget* dialog, HWND owner, const std::function<void(int)>& take,
                     const std::function<bool(int)>& keepOpen = nullptr) {
  CWindowWnd* ownerWnd = CWindowWnd::FromHandle(owner);
  GtkWindow* parent =
      ownerWnd && ownerWnd->GetGtkWindow() ? GTK_WINDOW(ownerWnd->GetGtkWindow()) : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  int response = GTK_RESPONSE_NONE;
  bool answered = false;
  struct Answer {
    int* response;
    bool* answered;
    const std::function<bool(int)>* keepOpen;
  } answer{&response, &answered, &keepOpen};
  gulong handler =
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) {
                         auto* a = static_cast<Answer*>(data);
                         if (*a->keepOpen && (*a->keepOpen)(id)) return;
                         *a->response = id;
                         *a->answered = true;
                       }),
                       &answer);
  if (parent) gtk_widget_set_sensitive(GTK_WIDGET(parent), FALSE);
  FitToMonitor(GTK_WINDOW(dialog), parent);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  PumpMessagesUntil([&] { return answered || IsQuitRequested(); }, -1);
  take(response);
  g_signal_handler_disconnect(dialog, handler);
  gtk_widget_hide(dialog);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
  if (CWindowWnd* o = CWindowWnd::FromHandle(owner); o && o->GetGtkWindow()) {
    gtk_widget_set_sensitive(o->GetGtkWindow(), TRUE);
    gtk_window_present(GTK_WINDOW(o->GetGtkWindow()));
  }
}

}  // namespace

bool RunOpenFileChooser(HWND owner, const std::vector<FileChooserFilter>& filters, bool multiple,
                        bool folders, std::vector<std::wstring>& paths) {
  if (!IsUiThread()) {
    bool result = false;
    RunOnUiThread([&] { result = RunOpenFileChooser(owner, filters, multiple, folders, paths); });
    return result;
  }
  if (!CPaintManagerUI::HasScreen()) return false;

  GtkWidget* dialog = OpenDialog();
  if (gtk_widget_get_visible(dialog)) return false;  // one question at a time
  if (GtkWidget* folderButton =
          gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kResponseChooseFolder))
    gtk_widget_set_visible(folderButton, folders);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_unselect_all(chooser);
  std::vector<GtkFileFilter*> added;
  for (const FileChooserFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text::ToUtf8(f.name).c_str());
    gtk_file_filter_add_custom(
        filter, GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
        FilterCall, const_cast<FileChooserFilter*>(&f), nullptr);
    gtk_file_chooser_add_filter(chooser, filter);  // the first one added is the one shown
    added.push_back(filter);
  }
  if (!added.empty()) gtk_file_chooser_set_filter(chooser, added.front());
  std::vector<std::wstring> chosen;
  // The toolkit accepts whatever the location field holds when it has not listed that folder
  // yet, or a prefix it completed: an answer is only what names files (FileChooserAnswer.h).
  auto keepOpen = [&](int response) {
    if (response != GTK_RESPONSE_ACCEPT) return false;
    const FileChooserAnswer answer = JudgeFileChooserAnswer(ChosenPaths(chooser, false), folders);
    if (answer.kind == FileChooserAnswer::Kind::Take) return false;
    if (answer.kind == FileChooserAnswer::Kind::EnterFolder)
      gtk_file_chooser_set_current_folder(chooser, text::ToPathBytes(answer.folder).c_str());
    else
      gtk_widget_error_bell(dialog);
    return true;
  };
  RunModalChooser(
      dialog, owner,
      [&](int response) {
        if (response == GTK_RESPONSE_ACCEPT || response == kResponseChooseFolder)
          chosen = ChosenPaths(chooser, response == kResponseChooseFolder);
      },
      keepOpen);
  // The filters point into the caller's list: they go before it does.
  for (GtkFileFilter* filter : added) gtk_file_chooser_remove_filter(chooser, filter);
  if (chosen.empty()) return false;
  paths.insert(paths.end(), chosen.begin(), chosen.end());
  return true;
}

bool RunFolderChooser(HWND owner, std::wstring& folder) {
  if (!IsUiThread()) {
    bool result = false;
    RunOnUiThread([&] { result = RunFolderChooser(owner, folder); });
    return result;
  }
  if (!CPaintManagerUI::HasScreen()) return false;
  GtkWidget* dialog = FolderDialog();
  if (gtk_widget_get_visible(dialog)) return false;  // one question at a time
  gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(dialog));
  std::wstring chosen;
  RunModalChooser(dialog, owner, [&](int response) {
    if (response != GTK_RESPONSE_ACCEPT) return;
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = text::FromPathBytes(name);
      g_free(name);
    }
  });
  if (chosen.empty()) return false;
  folder = chosen;
  return true;
}

bool RunSaveFileChooser(HWND owner, const std::wstring& folder, const std::wstring& suggestedName,
                        std::wstring& path) {
  if (!IsUiThread()) {
    bool result = false;
    RunOnUiThread([&] { result = RunSaveFileChooser(owner, folder, suggestedName, path); });
    return result;
  }
  if (!CPaintManagerUI::HasScreen()) return false;
  GtkWidget* dialog = SaveDialog();
  if (gtk_widget_get_visible(dialog)) return false;  // one question at a time
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_unselect_all(chooser);
  if (!folder.empty())
    gtk_file_chooser_set_current_folder(chooser, text::ToPathBytes(folder).c_str());
  gtk_file_chooser_set_current_name(chooser, text::ToUtf8(suggestedName).c_str());
  std::wstring chosen;
  RunModalChooser(dialog, owner, [&](int response) {
    if (response != GTK_RESPONSE_ACCEPT) return;
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = text::FromPathBytes(name);
      g_free(name);
    }
  });
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}
