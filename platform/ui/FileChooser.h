#pragma once
// The open-file dialog: the desktop's file chooser, modal over its owner.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

struct FileChooserFilter {
  std::wstring name;
  // Whether a file (by its name, without the folder) is listed under this filter.
  std::function<bool(const std::wstring& fileName)> accepts;
};

// Shows the dialog over the owner (null: no owner) with the filters, the first one chosen.
// `multiple` lets the user choose several files; `folders` adds a button that takes the
// selected items, folders included (or the open folder when nothing is selected). On
// acceptance the chosen full paths are appended to `paths` and true is returned; on
// cancellation, or without a screen, false and `paths` is unchanged. Any thread: the dialog
// runs on the UI thread while the caller waits.
bool RunOpenFileChooser(HWND owner, const std::vector<FileChooserFilter>& filters, bool multiple,
                        bool folders, std::vector<std::wstring>& paths);

// The folder dialog: on acceptance the chosen folder's full path replaces `folder` and true is
// returned; on cancellation, or without a screen, false. Any thread, as above.
bool RunFolderChooser(HWND owner, std::wstring& folder);

// The save-file dialog over the owner (null: no owner), open in the folder (empty: where it was
// last) and suggesting the name; it asks before an existing file is replaced. On acceptance
// path is the chosen full path and true is returned; on cancellation, or without a screen,
// false. Any thread, as above.
bool RunSaveFileChooser(HWND owner, const std::wstring& folder, const std::wstring& suggestedName,
                        std::wstring& path);
