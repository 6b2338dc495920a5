#pragma once
// The daily refresh of "toolbox.dat" from the toolbox host. The version page of the edition's
// code announces "version=<v>"; a version newer than "ToolboxVersion" fetches the archive
// into "toolbox.dat.tmp", which replaces "toolbox.dat" only when it is a readable resource
// archive with its "skin.xml". "ToolboxVersion" and "ToolboxDay" are written after that
// replacement, so a failed refresh keeps the working file, the old version and the next
// start's check. A missing "toolbox.dat" counts as no version and is due at once, so a lost
// list comes back. The notify window hears of the first archive only.
#include <atomic>
#include <memory>
#include <string>

#include "platform/messages.h"

struct ToolboxUpdateArgs {
  std::wstring code;
  HWND notifyWnd = nullptr;
  UINT message = 0;
  // When set and true, the archive download ends (the list stays as it was).
  std::shared_ptr<std::atomic<bool>> stop;
};

enum class ToolboxRefresh { NoNewVersion, DownloadFailed, BadArchive, Replaced };

// Whether "toolbox.dat" is missing or the stored "ToolboxDay" (its low 16 bits) is not today's
// day of the month.
bool IsToolboxRefreshDue();
// The refresh's work, on the calling thread.
ToolboxRefresh RunToolboxUpdate(const ToolboxUpdateArgs& args);
// The refresh thread's body: runs the refresh, then frees the arguments.
void ToolboxUpdateThread(ToolboxUpdateArgs* args);
