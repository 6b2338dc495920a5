/*
 * Opens URIs, files and folders with the desktop's default programs and shows an item in the file
 * manager. Paths pass through FileUri first, which turns relative ones into an empty string that
 * the callers refuse. ShellShowItem asks the file manager over D-Bus without waiting;
 * OnShowItemsAnswered handles the answer and opens the folder instead if the call failed.
 */
#include "platform/shell.h"

#include <gio/gio.h>

#include "platform/process.h"

namespace {

bool LaunchWithGio(const std::string& uri) {
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

// The folder to open when the file manager cannot show the item.
std::string FolderOf(const std::string& path) {
  // "/a/b.txt" gives "/a/", while "/a/" is already a folder and stays.
  if (!path.empty() && path.back() == '/') return path;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

constexpr int kFileManagerTimeoutMs = 10000;

void OnShowItemsAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  // The string was allocated by ShellShowItem and belongs to this callback, which frees it on both
  // outcomes.
  auto* folder = static_cast<std::string*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    if (error) g_error_free(error);
    ShellOpenUri(FileUri(*folder));
  }
  delete folder;
}

}  // namespace

bool ShellOpenUri(const std::string& uri) {
  // xdg-open is started only when GIO reports failure.
  return LaunchWithGio(uri) || process::StartDetached({"xdg-open", uri});
}

std::string FileUri(const std::string& path) {
  if (path.empty() || path.front() != '/') return "";
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return "";
  std::string result = uri;
  g_free(uri);
  // A folder's address keeps its trailing slash.
  if (path.back() == '/' && result.back() != '/') result += '/';
  return result;
}

bool ShellOpenFile(const std::string& path) {
  std::string uri = FileUri(path);
  return !uri.empty() && ShellOpenUri(uri);
}

bool ShellShowItem(const std::string& path) {
  std::string uri = FileUri(path);
  if (uri.empty()) return false;
  const std::string folder = FolderOf(path);
  // The path cannot be empty here, since FileUri would have returned an empty string.
  const bool isFolder = path.back() == '/';
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return ShellOpenUri(FileUri(folder));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The callback runs from the GLib main context of the calling thread, so the fallback needs that
  // context to be iterated. True therefore means the request was issued, not that the item is
  // visible.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", isFolder ? "ShowFolders" : "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kFileManagerTimeoutMs, nullptr, OnShowItemsAnswered,
                         new std::string(folder));
  g_object_unref(bus);
  return true;
}
