/*
 * Turns the packed filter string into chooser filters, each carrying its own name test, and runs
 * the file chooser with them.
 */
#include "app/FileDialog.h"

#include "app/FileFilter.h"
#include "platform/ui/FileChooser.h"

bool ShowOpenFileDialog(HWND owner, const wchar_t* filter, bool folders,
                        std::vector<std::wstring>& paths) {
  std::vector<FileChooserFilter> filters;
  for (FileFilterEntry& entry : ParseFileFilter(filter)) {
    FileChooserFilter chooserFilter;
    chooserFilter.name = entry.description;
    // The entry is captured by value because the loop's own ends with each pass.
    chooserFilter.accepts = [entry](const std::wstring& name) {
      return MatchesFileFilter(entry, name);
    };
    filters.push_back(std::move(chooserFilter));
  }
  return RunOpenFileChooser(owner, filters, true, folders, paths);
}
