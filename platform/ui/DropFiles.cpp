#include "platform/ui/DropFiles.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cwchar>
#include <mutex>

#include "platform/text.h"
#include "platform/ui/WindowWnd.h"

struct DropFilesData {
  std::vector<std::wstring> paths;
};

namespace {

void FreeDrop(WPARAM wParam, LPARAM) { delete reinterpret_cast<DropFilesData*>(wParam); }

void OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                        guint, guint time, gpointer hwndPointer) {
  std::vector<std::wstring> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(text::FromUtf8(file));
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) PostDropFiles(static_cast<HWND>(hwndPointer), paths);
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  CWindowWnd* wnd = CWindowWnd::FromHandle(hwnd);
  GtkWidget* window = wnd ? wnd->GetGtkWindow() : nullptr;
  if (!window) return;
  gpointer handler = g_object_get_data(G_OBJECT(window), "dui-drop-handler");
  if (!accept) {
    gtk_drag_dest_unset(window);
    if (handler) g_signal_handler_disconnect(window, GPOINTER_TO_SIZE(handler));
    g_object_set_data(G_OBJECT(window), "dui-drop-handler", nullptr);
    return;
  }
  if (handler) return;
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(window);
  gulong id = g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragDataReceived), hwnd);
  g_object_set_data(G_OBJECT(window), "dui-drop-handler", GSIZE_TO_POINTER(id));
}

UINT DragQueryFileW(HDROP drop, UINT index, wchar_t* buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return UINT(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  const std::wstring& path = drop->paths[index];
  if (!buffer) return UINT(path.size());
  if (size == 0) return 0;
  size_t n = std::min<size_t>(path.size(), size - 1);
  wmemcpy(buffer, path.data(), n);
  buffer[n] = L'\0';
  return UINT(n);
}

void DragFinish(HDROP drop) { delete drop; }

bool PostDropFiles(HWND hwnd, const std::vector<std::wstring>& paths) {
  static std::once_flag registered;
  std::call_once(registered, [] { RegisterPayloadDeleter(WM_DROPFILES, &FreeDrop); });
  auto* drop = new DropFilesData{paths};
  return ::PostMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0) != 0;
}
