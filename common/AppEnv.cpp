/*
 * Works out the folders the program uses from HOME, the XDG variables and /proc/self/exe, and
 * keeps them in process-wide strings. Paths are built as bytes and become wide strings when they
 * are stored. InitAppFolders fills the globals in a fixed order and returns at the first failure,
 * leaving its message in g_envError. InitAppEnvironment calls it first, because the sweeps after
 * it need the folder names, and then runs the registered loaders and LoadServiceKeys.
 */
#include "common/AppEnv.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/ServiceKeys.h"
#include "platform/filelock.h"
#include "platform/registry.h"
#include "platform/text.h"

std::wstring g_programFolder;
std::wstring g_appDataFolder;
std::wstring g_tempFolder;
std::wstring g_desktopFolder;
bool g_isPreVista = false;

namespace {

const char* kAppFolderName = "QelATConvert";
std::wstring g_envError;

// The list is built on first use, so a loader registered during the static initialisation of
// another source file still finds a constructed vector.
std::vector<void (*)()>& Loaders() {
  static std::vector<void (*)()> loaders;
  return loaders;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Stops at one character, so "/a//" becomes "/a" but "/" stays "/", which the callers compare
// against to refuse the root.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  // The password database is asked when HOME is unset or empty. A relative HOME does not fall back
  // to it; it ends as an empty result below.
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  home = StripTrailingSlashes(home);
  if (home.empty() || home[0] != '/' || home == "/") return std::string();
  return home;
}

// An XDG base folder from its variable (absolute paths only), else home + fallback.
std::string XdgBase(const char* variable, const std::string& home, const char* fallback) {
  std::string v = StripTrailingSlashes(Env(variable));
  // An unusable value, relative or just "/", is treated as if the variable were not set.
  if (!v.empty() && v[0] == '/' && v != "/") return v;
  if (home.empty()) return std::string();
  return home + "/" + fallback;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" or an absolute path).
std::string DesktopFolder(const std::string& home) {
  std::string config = XdgBase("XDG_CONFIG_HOME", home, ".config");
  std::string bytes;
  if (!config.empty() && platform::ReadWholeFile(config + "/user-dirs.dirs", bytes)) {
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t end = bytes.find('\n', pos);
      // A last line without a newline ends at the end of the text; pos then lands past the size
      // and the loop stops.
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(pos, end - pos);
      pos = end + 1;
      const std::string prefix = "XDG_DESKTOP_DIR=\"";
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      std::string value = line.substr(prefix.size());
      auto quote = value.find('"');
      if (quote == std::string::npos) continue;
      value = value.substr(0, quote);
      // The five characters of "$HOME" are replaced and the rest, slash included, is kept: with
      // home "/home/u", "$HOME/Desk" gives "/home/u/Desk". Without a home the value turns empty
      // and fails the test below.
      if (value.compare(0, 5, "$HOME") == 0)
        value = home.empty() ? std::string() : home + value.substr(5);
      value = StripTrailingSlashes(value);
      // An entry that names no existing folder does not end the search; a later matching line may
      // still be used.
      if (!value.empty() && value[0] == '/' && value != "/" && IsFolder(value)) return value;
    }
  }
  std::string guess = home.empty() ? std::string() : home + "/Desktop";
  if (IsFolder(guess)) return guess;
  return home;
}

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  std::string exe(buf.data(), static_cast<size_t>(n));
  auto slash = exe.find_last_of('/');
  // A slash at position 0 means the program sits directly in the root; that counts as not found.
  if (slash == std::string::npos || slash == 0) return std::string();
  return exe.substr(0, slash);
}

// Creates the folder (and parents) with mode 0700 and tightens it when it already existed.
bool PrepareOwnFolder(const std::string& path) {
  if (path.empty() || !platform::MakeDirectories(path, 0700)) return false;
  struct stat st {};
  // Permissions are changed when this user owns the folder and group or others have some access:
  // 0755 & 077 is 055, so such a folder becomes 0700.
  if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0) {
    ::chmod(path.c_str(), 0700);
  }
  // Creating files in a folder takes both write and search permission, so both are tested.
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool Fail(const std::wstring& message) {
  g_envError = message;
  std::fprintf(stderr, "%s\n", text::ToUtf8(message).c_str());
  return false;
}

}  // namespace

bool InitAppFolders() {
  // Clearing the old values first keeps a repeated call that fails from leaving folders of the
  // earlier call behind.
  g_envError.clear();
  g_appDataFolder.clear();
  g_tempFolder.clear();
  g_desktopFolder.clear();
  g_programFolder = text::FromPathBytes(ProgramFolder());
  if (g_programFolder.empty()) return Fail(L"Cannot find the folder of the running program.");

  std::string home = HomeFolder();
  std::string dataBase = XdgBase("XDG_DATA_HOME", home, ".local/share");
  std::string cacheBase = XdgBase("XDG_CACHE_HOME", home, ".cache");
  if (dataBase.empty() || cacheBase.empty()) {
    return Fail(
        L"Cannot find the home folder: set HOME (or XDG_DATA_HOME and XDG_CACHE_HOME) to a folder "
        L"you own.");
  }
  std::string data = dataBase + "/" + kAppFolderName;
  if (!PrepareOwnFolder(data))
    return Fail(L"Cannot create the data folder " + text::FromUtf8(data) + L".");
  // Stored after the folder has passed PrepareOwnFolder, so GetAppDataPath gives no path into a
  // folder that could not be made.
  g_appDataFolder = text::FromPathBytes(data);

  std::string work = cacheBase + "/" + kAppFolderName;
  if (!PrepareOwnFolder(work))
    return Fail(L"Cannot create the work folder " + text::FromUtf8(work) + L".");
  g_tempFolder = text::FromPathBytes(work);

  g_desktopFolder = text::FromPathBytes(DesktopFolder(home));
  // Reached without a home when both XDG variables are set and no desktop folder was found; output
  // then goes to the data folder.
  if (g_desktopFolder.empty()) g_desktopFolder = g_appDataFolder;
  return true;
}

bool InitAppEnvironment() {
  if (!InitAppFolders()) return false;
  g_isPreVista = false;
  // What a killed writer left: temporary files beside config.ini and in the registry folder.
  platform::SweepStaleTempFiles(text::ToPathBytes(g_appDataFolder), false);
  platform::SweepStaleTempFiles(RegRootFolder(RegRoot::CurrentUser), true);
  // A loader must not register a new one from here: growing the vector would invalidate the
  // iterators of this loop.
  for (auto loader : Loaders()) loader();
  LoadServiceKeys();
  return true;
}

void SweepEarlierRunLeftovers() {
  // An unset folder is skipped, so no empty path is handed to the removal.
  if (!g_tempFolder.empty())
    platform::RemoveFilesIn(text::ToPathBytes(g_tempFolder), true,
                            [](const std::string&) { return true; });
  if (!g_appDataFolder.empty()) {
    platform::RemoveFilesIn(text::ToPathBytes(g_appDataFolder), true, [](const std::string& name) {
      // The length must exceed 4, so "a.upd" matches while a file named just ".upd" stays.
      return (name.size() > 4 && name.compare(name.size() - 4, 4, ".upd") == 0) ||
             name == "toolbox.dat.tmp";
    });
  }
}

const std::wstring& GetAppEnvironmentError() { return g_envError; }

void AddAppEnvironmentLoader(void (*loader)()) {
  // Adding the same function twice has no effect, so it runs once and keeps its first place in the
  // order.
  for (auto existing : Loaders()) {
    if (existing == loader) return;
  }
  Loaders().push_back(loader);
}

std::wstring PathJoin(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

std::wstring GetAppPath(const std::wstring& name) {
  return g_programFolder.empty() ? std::wstring() : PathJoin(g_programFolder, name);
}

std::wstring GetAppDataPath(const std::wstring& name) {
  return g_appDataFolder.empty() ? std::wstring() : PathJoin(g_appDataFolder, name);
}
