/*
 * Copies the four folder globals on construction and assigns them back on destruction, undoing
 * whatever was changed in between.
 */
#include "support/SavedAppFolders.h"

#include "common/AppEnv.h"

namespace testsupport {

SavedAppFolders::SavedAppFolders()
    : program_(g_programFolder),
      data_(g_appDataFolder),
      temp_(g_tempFolder),
      desktop_(g_desktopFolder) {}

SavedAppFolders::~SavedAppFolders() {
  g_programFolder = program_;
  g_appDataFolder = data_;
  g_tempFolder = temp_;
  g_desktopFolder = desktop_;
}

}  // namespace testsupport
