/*
 * Carries files dropped on a GTK window to its message handler. DragAcceptFiles connects
 * OnDragData, which turns the URIs into paths, wraps them in a heap-allocated handle and posts
 * that as WM_DROPFILES. The receiver queries the handle and must end with DragFinish, which
 * deletes it.
 */
#include "platform/ui/DropFiles.h"

#include <gtk/gtk.h>

#include <mutex>

#include "platform/text.h"
#include "platform/ui/WindowWnd.h"

struct HDROP__ {
  std::vector<std::wstring> paths;
};

namespace {

void FreeDrop(WPARAM wParam, LPARAM) { DragFinish(reinterpret_cast<HDROP>(wParam)); }

void OnDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                guint time, gpointer hwndData) {
  std::vector<std::wstring> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri)
      if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {  // local files only
        paths.push_back(text::FromPathBytes(file));
        g_free(file);
      }
    g_strfreev(uris);
  }
  // The drag is finished even when no local path was found, then as unsuccessful. FALSE tells the
  // source not to delete its data.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty())
    PostMessage(static_cast<HWND>(hwndData), WM_DROPFILES, WPARAM(MakeDropHandle(std::move(paths))),
                0);
}

}  // namespace

HDROP MakeDropHandle(std::vector<std::wstring> paths) {
  static std::once_flag once;
  // The deleter is registered before the first handle exists, so no handle can be posted ahead of
  // it.
  std::call_once(once, [] { RegisterPayloadDeleter(WM_DROPFILES, &FreeDrop); });
  return new HDROP__{std::move(paths)};
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  CWindowWnd* wnd = CWindowWnd::FromHandle(hwnd);
  GtkWidget* window = wnd ? wnd->GetGtkWindow() : nullptr;
  if (!window) return;
  // Removing the earlier handler first keeps repeated calls from posting one drop twice.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&OnDragData), hwnd);
  if (!accept) {
    gtk_drag_dest_unset(window);
    return;
  }
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(window);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragData), hwnd);
}

UINT DragQueryFileW(HDROP drop, UINT index, std::wstring* path) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return UINT(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  if (path) *path = drop->paths[index];
  return UINT(drop->paths[index].size());
}

std::vector<std::wstring> DragQueryFiles(HDROP drop) {
  return drop ? drop->paths : std::vector<std::wstring>{};
}

void DragFinish(HDROP drop) { delete drop; }
