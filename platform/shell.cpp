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

}  // namespace

bool ShellOpenUri(const std::string& uri) {
  return LaunchWithGio(uri) || process::StartDetached({"xdg-open", uri});
}
