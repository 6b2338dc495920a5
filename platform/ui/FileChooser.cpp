#include "platform/ui/FileChooser.h"

#include <gtk/gtk.h>

#include "platform/text.h"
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

// Runs the chooser modally over the owner; `take` reads the answer before the dialog goes.
void RunModalChooser(GtkWidget* dialog, HWND owner, const std::function<void(int)>& take) {
  CWindowWnd* ownerWnd = CWindowWnd::FromHandle(owner);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_object_set_data(G_OBJECT(dialog), "open-file-chooser", GINT_TO_POINTER(1));
  int response = GTK_RESPONSE_NONE;
  bool answered = false;
  struct Answer {
    int* response;
    bool* answered;
  } answer{&response, &answered};
  gulong handler =
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) {
                         auto* a = static_cast<Answer*>(data);
                         *a->response = id;
                         *a->answered = true;
                       }),
                       &answer);
  if (ownerWnd && ownerWnd->GetGtkWindow())
    gtk_widget_set_sensitive(ownerWnd->GetGtkWindow(), FALSE);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  PumpMessagesUntil([&] { return answered || IsQuitRequested(); }, -1);
  take(response);
  g_signal_handler_disconnect(dialog, handler);
  gtk_widget_destroy(dialog);
  if (CWindowWnd* o = CWindowWnd::FromHandle(owner); o && o->GetGtkWindow()) {
    gtk_widget_set_sensitive(o->GetGtkWindow(), TRUE);
    gtk_window_present(GTK_WINDOW(o->GetGtkWindow()));
  }
}

// A chooser of the action over the owner (null: none), with "取消" and the accept button.
GtkWidget* NewChooser(HWND owner, const char* title, GtkFileChooserAction action,
                      const char* accept) {
  CWindowWnd* ownerWnd = CWindowWnd::FromHandle(owner);
  GtkWindow* parent =
      ownerWnd && ownerWnd->GetGtkWindow() ? GTK_WINDOW(ownerWnd->GetGtkWindow()) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, parent, action, "取消", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  return dialog;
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

  GtkWidget* dialog = NewChooser(owner, "打开", GTK_FILE_CHOOSER_ACTION_OPEN, "打开");
  if (folders) gtk_dialog_add_button(GTK_DIALOG(dialog), "选择文件夹", kResponseChooseFolder);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  for (const FileChooserFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text::ToUtf8(f.name).c_str());
    gtk_file_filter_add_custom(
        filter, GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
        FilterCall, const_cast<FileChooserFilter*>(&f), nullptr);
    gtk_file_chooser_add_filter(chooser, filter);  // the first one added is the one shown
  }
  std::vector<std::wstring> chosen;
  RunModalChooser(dialog, owner, [&](int response) {
    if (response == GTK_RESPONSE_ACCEPT || response == kResponseChooseFolder)
      chosen = ChosenPaths(chooser, response == kResponseChooseFolder);
  });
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
  GtkWidget* dialog =
      NewChooser(owner, "选择文件夹", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择");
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

bool RunSaveFileChooser(HWND owner, const std::wstring& suggestedName, std::wstring& path) {
  if (!IsUiThread()) {
    bool result = false;
    RunOnUiThread([&] { result = RunSaveFileChooser(owner, suggestedName, path); });
    return result;
  }
  if (!CPaintManagerUI::HasScreen()) return false;
  GtkWidget* dialog = NewChooser(owner, "另存为", GTK_FILE_CHOOSER_ACTION_SAVE, "保存");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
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
