#pragma once
// What the update window does without a screen: the change log text of the versions newer than
// the installed one, the download percent, and the installer download run on its own thread.
//
// The download thread and the window share a SetupDownloadState: the window sets stop and, when
// it goes away, voids the poster, so a thread that outlives the window touches nothing of it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/PrivateMessages.h"
#include "platform/messages.h"

// The change log reply (a JSON array of {"version","date","content":[...]}) as the window shows
// it: for each entry newer than installed, "- version (date)" and CR LF, then the content lines
// separated by CR LF; entries separated by two CR LF. Empty unless the reply starts with "[" and
// is an array; a malformed element ends the list, keeping what came before.
std::wstring BuildChangelog(const std::string& reply, const std::wstring& installed);
// Fetches "version.htm" from the update host (with the back end's basic credential) and builds
// the text for the installed version.
std::wstring LoadChangelog();
// Whether a change log entry's version is newer than the installed one (dotted numbers).
bool IsVersionNewer(const std::wstring& version, const std::wstring& installed);
// done * 100 / total rounded to the nearest whole percent; 0 without a total.
int DownloadPercent(uint64_t done, uint64_t total);

struct SetupDownloadState {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  // Delivers a message to the window; void once the window is gone.
  void Post(UINT message, WPARAM wParam);
  void SetPoster(std::function<void(UINT, WPARAM)> poster);

 private:
  std::mutex lock_;
  std::function<void(UINT, WPARAM)> poster_;
};

// The thread's work: downloads the installer and its signature into the data folder, sends the
// statistics event of type 4 and posts WM_DOWNLOAD_COMPLETE; on failure posts WM_DOWNLOAD_FAILED
// (not after a stop) and removes what was downloaded. Sets finished at the end.
void DownloadSetup(const std::shared_ptr<SetupDownloadState>& state);
