#pragma once
// The process-wide update object. Building it settles the machine id: the stored "uid" under
// the program's registry key, or a new one cut from the machine code and stored. Once a day (by
// the day of the month) the main window starts its thread, which reports the first start after
// an installation and the daily start to the statistics host, downloads the service
// configuration "cd.dat" from the update host, and tells the main window (WM_NEW_VERSION) when
// updates are allowed and a newer version is announced. At exit the thread is ended within a
// bounded wait and a downloaded installer, when marked, is started after its signature check.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messages.h"

class CUpdate {
 public:
  CUpdate();
  // Leaves uid empty and touches no stored value (test programs' own instance).
  struct NoMachineId {};
  explicit CUpdate(NoMachineId);
  virtual ~CUpdate();
  CUpdate(const CUpdate&) = delete;
  CUpdate& operator=(const CUpdate&) = delete;

  // Reads "uid"; when it is missing or empty, takes characters 9 to 24 of the machine code
  // and stores them. A stored value of another length than 16 leaves uid empty for this run
  // and is not rewritten.
  void InitUid();

  // True while the update thread runs; an ended thread is reaped.
  bool IsRunning();
  // The daily start: on the first start whose day of the month differs from the stored
  // "UpdateDay", stores today, deletes "conver.log" and starts the thread.
  void Start();
  // The thread's work: statistics (type 1 after an installation, then 3), the configuration,
  // the version check. Ends early once Stop was asked.
  void Run();
  // Downloads "cd.dat" (3 tries, a pause after each failed one) and applies its keys. A reply
  // larger than a settings file can be is refused at its header: the old file stays.
  virtual void DownloadConfig();
  // Applies the "BAI" keys of an INI file to the speech key globals.
  void LoadServiceKeys(const std::wstring& iniPath);

  // Asks the thread to end: waits and transfers stop early.
  void Stop();
  // The exit step: Stop, wait for the thread at most waitMs, then start the marked installer
  // after its signature check. False when the thread still runs after the wait.
  bool Finish(int waitMs);

  std::wstring uid;  // 16 characters or empty; written before any thread exists
  std::atomic<int> runInstallerOnExit{0};
  std::atomic<int> onlineConvert{1};
  HWND notifyWnd = nullptr;
  int retryPauseMs = 5000;  // after each failed configuration download

 private:
  // Sleeps up to ms; false when Stop was asked.
  bool Pause(int ms);

  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
};

// Defined beside the program's entry point, so it is built before main() runs.
extern CUpdate g_update;

// The installed version: "Version" under the local machine's program key, empty when missing.
std::wstring GetInstalledVersion();
// The advertising id: the stored "AdId"; otherwise, when derive is set, the number after the
// first "_" (else "-") in the file name of the local machine's "InstallerName" (extension
// removed), stored as "AdId" when it is a number above 0. Empty when there is none.
std::wstring GetAdId(bool derive);
// Whether the installer left its mark "SendInstallMessage".
bool HasInstallMessage();
// Whether the update host's "newversion.htm" ("version=" and a version) announces a version
// newer than the installed one.
bool HasNewVersion();
// The version a version page's text announces: what follows "version=" at its start (line feeds
// and tabs removed first); empty when it announces none (or only blanks).
std::wstring AnnouncedVersion(const std::wstring& page);
// Whether a version page announces a version newer than installed (dotted numbers).
bool IsNewVersionPage(const std::wstring& page, const std::wstring& installed);
// A key text of the configuration, Base64-decoded to bytes.
std::string DecodeBase64Key(const std::wstring& text);
// The stored "patch" value, empty when missing.
std::wstring GetPatchName();
// Stores today's day of the month as "UpdateDay"; deletes "SendInstallMessage".
void StoreUpdateDay();
void DeleteInstallMessage();
// Full address of a file on the update host ("<UpdateHost>/Orvalen/<name>").
std::wstring UpdateHostUrl(const std::wstring& name);
// The downloaded installer in the data folder.
std::wstring GetSetupPath();
