/*
 * Runs the program's daily background work: it reports usage, fetches the configuration and tells
 * the main window of a newer version. Start launches the thread at most once for a stored day, Run
 * takes the steps in order and looks at stop_ between them, and Finish ends it at exit and may
 * then start the downloaded installer. The thread and its owner share stop_ and running_;
 * stopMutex_ and stopSignal_ let Stop cut a retry pause short. The free functions around the class
 * read and write the registry values and parse the version page.
 */
#include "online/Update.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/Config.h"
#include "common/CurlClient.h"
#include "common/DownLoad.h"
#include "common/Log.h"
#include "common/MachineCode.h"
#include "common/PrivateMessages.h"
#include "common/RefusedFiles.h"
#include "common/ServiceKeys.h"
#include "common/ServiceSettings.h"
#include "common/Version.h"
#include "online/InstallerLaunch.h"
#include "online/StatsReporter.h"
#include "platform/filelock.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

const wchar_t kProgramKey[] = L"Software\\QelATConvert";
constexpr size_t kUidLength = 16;
constexpr size_t kUidOffset = 8;

}  // namespace

CUpdate::CUpdate() { InitUid(); }

// Leaves out InitUid, so neither the registry nor the machine code is read and uid keeps its
// initial value.
CUpdate::CUpdate(NoMachineId) {}

CUpdate::~CUpdate() {
  // Normally ended at exit (Finish); a thread still running here is left to the process's end.
  Stop();
  if (thread_.joinable()) {
    if (running_.load())
      thread_.detach();
    else
      thread_.join();
  }
}

void CUpdate::InitUid() {
  std::wstring stored;
  if (RegGetString(RegRoot::CurrentUser, kProgramKey, L"uid", stored) && !stored.empty()) {
    // A stored value of another length is neither used nor overwritten; uid then keeps its initial
    // value.
    if (stored.size() == kUidLength) uid = stored;
    return;
  }
  const std::wstring code = GetMachineCode();
  // The id is characters 8 to 23 of the machine code, so a code shorter than 24 gives none, and
  // nothing is stored.
  if (code.size() < kUidOffset + kUidLength) return;
  uid = code.substr(kUidOffset, kUidLength);
  RegSetString(RegRoot::CurrentUser, kProgramKey, L"uid", uid);
}

std::wstring GetInstalledVersion() {
  std::wstring version;
  if (!RegGetString(RegRoot::LocalMachine, kProgramKey, L"Version", version)) return L"";
  return version;
}

std::wstring GetAdId(bool derive) {
  std::wstring adId;
  // A stored id wins whatever derive says, even when it is empty.
  if (RegGetString(RegRoot::CurrentUser, kProgramKey, L"AdId", adId)) return adId;
  std::wstring installer;
  if (!derive || !RegGetString(RegRoot::LocalMachine, kProgramKey, L"InstallerName", installer))
    return L"";
  // The installer may have been named with either kind of separator.
  const size_t slash = installer.find_last_of(L"/\\");
  // For "C:\dl\Setup_1234.exe" the folder and the ending go, leaving "Setup_1234", and the text
  // after the mark gives "1234".
  std::wstring name = slash == std::wstring::npos ? installer : installer.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  size_t mark = name.find(L'_');
  // "-" counts only when the name has no "_" at all: "My-Setup_12" gives "12".
  if (mark == std::wstring::npos) mark = name.find(L'-');
  if (mark == std::wstring::npos) return L"";
  const std::wstring id = name.substr(mark + 1);
  // Only the leading digits are tested for a positive number, but the whole text is stored, so
  // "12a" passes as "12a".
  if (id.empty() || std::wcstoll(id.c_str(), nullptr, 10) <= 0) return L"";
  RegSetString(RegRoot::CurrentUser, kProgramKey, L"AdId", id);
  return id;
}

namespace {

constexpr int kDownloadTries = 3;
constexpr int kActionInstall = 1;
constexpr int kActionDaily = 3;
constexpr size_t kKeyChars = 260;
// The configuration is a few hundred bytes; a reply this large is no configuration.
constexpr uint64_t kMaxConfigBytes = platform::kMaxSettingsFileBytes;

std::wstring ConfigPath() { return GetAppDataPath(L"cd.dat"); }

int TodayOfMonth() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local.tm_mday;
}

}  // namespace

std::wstring UpdateHostUrl(const std::wstring& name) {
  std::wstring base = GetServiceSetting(L"Hosts", L"UpdateHost");
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base + L"/Orvalen/" + name;
}

std::wstring GetSetupPath() { return GetAppDataPath(L"QelATConvertSetup.exe"); }

bool HasInstallMessage() {
  std::wstring text;
  uint32_t number = 0;
  // Only the value's presence counts, not its content, and it may be stored as text or as a
  // number.
  return RegGetString(RegRoot::CurrentUser, kProgramKey, L"SendInstallMessage", text) ||
         RegGetDword(RegRoot::CurrentUser, kProgramKey, L"SendInstallMessage", number);
}

void DeleteInstallMessage() {
  RegDeleteValue(RegRoot::CurrentUser, kProgramKey, L"SendInstallMessage");
}

void StoreUpdateDay() {
  RegSetDword(RegRoot::CurrentUser, kProgramKey, L"UpdateDay",
              static_cast<uint32_t>(TodayOfMonth()));
}

std::wstring GetPatchName() {
  std::wstring patch;
  if (!RegGetString(RegRoot::CurrentUser, kProgramKey, L"patch", patch)) return L"";
  return patch;
}

std::string DecodeBase64Key(const std::wstring& text) {
  return Base64DecodeString(text::ToUtf8(text));
}

// Line feeds and tabs are dropped throughout, so "\nversion=1.2\n" gives "1.2". The prefix must
// then come first, which makes an error page or an empty reply announce nothing. Blanks and
// carriage returns stay in the result, but a version made of them alone counts as none.
std::wstring AnnouncedVersion(const std::wstring& page) {
  std::wstring text;
  for (wchar_t c : page)
    if (c != L'\n' && c != L'\t') text += c;
  static const std::wstring kPrefix = L"version=";
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return L"";
  std::wstring version = text.substr(kPrefix.size());
  if (version.find_first_not_of(L" \r") == std::wstring::npos) return L"";
  return version;
}

bool IsNewVersionPage(const std::wstring& page, const std::wstring& installed) {
  const std::wstring announced = AnnouncedVersion(page);
  return !announced.empty() && CompareVersionText(announced, installed) > 0;
}

bool HasNewVersion() {
  const std::wstring installed = GetInstalledVersion();
  return IsNewVersionPage(FetchUrlText(UpdateHostUrl(L"newversion.htm"), 0), installed);
}

// Also tidies up: a thread that has finished its work is joined here, because Start assigns a new
// one to thread_ and assigning over a joinable std::thread ends the program.
bool CUpdate::IsRunning() {
  if (!thread_.joinable()) return false;
  if (running_.load()) return true;
  thread_.join();
  return false;
}

void CUpdate::Start() {
  // Read ahead of the day check, so the setting is loaded from the stored configuration on days
  // without a run too.
  onlineConvert = GetPrivateProfileIntW(L"Option", L"OnlineConvert", 1, ConfigPath());
  uint32_t stored = 0;
  if (!RegGetDword(RegRoot::CurrentUser, kProgramKey, L"UpdateDay", stored)) stored = 0;
  if ((stored & 0xFFFF) == static_cast<uint32_t>(TodayOfMonth())) return;
  // Stored before the work begins, so a run that fails is not repeated the same day.
  StoreUpdateDay();
  std::remove(text::ToPathBytes(GetAppDataPath(L"conver.log")).c_str());
  LogRefusedFilesAgain();  // the day's log still names what this start refused
  if (IsRunning()) return;
  stop_ = false;
  // Set before the thread exists; if the thread set it itself, IsRunning could see false right
  // after the start and block in join.
  running_ = true;
  thread_ = platform::StartThread([this] {
    // An exception leaving a thread's function would end the whole program; caught here, it still
    // lets running_ be cleared below.
    try {
      Run();
    } catch (...) {
      DebugPrint(L"Type=%d File=%s Line=%d", 5, L"online/update", 299);
    }
    running_ = false;
  });
}

// True when the whole pause passed, false when Stop ended it. A stop that came before the call
// returns at once, since the condition is tested before waiting.
bool CUpdate::Pause(int ms) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !stopSignal_.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return stop_.load(); });
}

void CUpdate::Stop() {
  {
    // Without the lock the flag could change between Pause's test and its sleep; the signal would
    // be lost and the pause would last its full time.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stop_ = true;
  }
  stopSignal_.notify_all();
}

void CUpdate::Run() {
  if (HasInstallMessage()) {
    // Called for its side effect: the id is derived and stored before the install action is sent.
    GetAdId(true);
    g_stats.SendAction(kActionInstall, false);
    DeleteInstallMessage();
  }
  if (stop_) return;
  g_stats.SendAction(kActionDaily, false);
  if (stop_) return;
  DownloadConfig();
  if (stop_) return;
  // The stop flag is read once more after the version page, since that request can take a while
  // and the window may no longer want the message.
  if (g_config.CanUpdate.load() != 0 && HasNewVersion() && !stop_)
    PostMessage(notifyWnd, WM_NEW_VERSION, 0, 0);
}

void CUpdate::LoadServiceKeys(const std::wstring& iniPath) {
  const struct {
    const wchar_t* name;
    CServiceKey* key;
  } keys[] = {{L"AAI", &g_speechAppId}, {L"AAK", &g_speechApiKey}, {L"ASK", &g_speechSecretKey}};
  for (const auto& k : keys) {
    const std::wstring text = GetPrivateProfileStringW(L"BAI", k.name, L"", iniPath, kKeyChars);
    // An entry that is missing or empty leaves the key as it was.
    if (!text.empty()) *k.key = DecodeBase64Key(text);
  }
}

void CUpdate::DownloadConfig() {
  const std::wstring target = ConfigPath();
  for (int attempt = 0; attempt < kDownloadTries && !stop_; ++attempt) {
    CDownLoad download;
    download.stop = &stop_;
    download.maxBytes = kMaxConfigBytes;
    const bool complete = download.Download(UpdateHostUrl(L"cd.cab"), target, kCreateAlways) == 0;
    std::remove(text::ToPathBytes(target + L".upd").c_str());
    if (download.tooLarge)
      WriteLog(L"[Zorad2Avu] cd.cab refused: more than %llu bytes",
               static_cast<unsigned long long>(kMaxConfigBytes));
    if (complete) {
      LoadServiceKeys(target);
      onlineConvert = GetPrivateProfileIntW(L"Option", L"OnlineConvert", 1, target);
      return;
    }
    // An answer with an error status ends the tries; the last good file stays.
    if (download.httpStatus != 0) return;
    if (!Pause(retryPauseMs)) return;
  }
}

bool CUpdate::Finish(int waitMs) {
  Stop();
  bool ended = true;
  if (thread_.joinable()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // A std::thread has no join with a time limit, so running_ is polled every 20 ms until the
    // deadline.
    while (running_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = !running_.load();
    // With running_ already false the thread has nothing left to do, so this join is short. A
    // thread that is still running stays joinable for the destructor to deal with.
    if (ended) thread_.join();
  }
  // Reached whether or not the thread ended in time, so a slow request does not hold the installer
  // back beyond waitMs.
  if (runInstallerOnExit.load() == 1) StartVerifiedInstaller(GetSetupPath());
  return ended;
}
