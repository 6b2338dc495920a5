#pragma once
// Process-wide folders and the path helpers built on them. Set once at start-up by
// InitAppEnvironment on the UI thread, read from any thread afterwards.
//   program folder  the folder of the running program
//   data folder     $XDG_DATA_HOME/QelATConvert (default ~/.local/share/QelATConvert), mode 0700
//   work folder     $XDG_CACHE_HOME/QelATConvert (default ~/.cache/QelATConvert), mode 0700
//   desktop folder  the XDG desktop folder when it exists, else the home folder
// None has a trailing separator.
#include <string>

extern std::wstring g_programFolder;  // folder of the running program
extern std::wstring g_appDataFolder;  // per-user data folder (settings, log, recording, downloads)
extern std::wstring g_tempFolder;     // per-user work folder (intermediate media files)
extern std::wstring g_desktopFolder;  // default output folder
extern bool g_isPreVista;             // always false here; kept for the callers that ask

// Sets the folders, sweeps the temporary files a killed writer left in the data and registry
// folders, then runs the start-up loaders (saved account, service keys). Returns false
// when a folder the program writes in cannot be found or created (no home folder, for example);
// start-up must then show GetAppEnvironmentError() and stop, since every later path would be
// empty. Nothing is ever written at the filesystem root.
[[nodiscard]] bool InitAppEnvironment();
const std::wstring& GetAppEnvironmentError();
// Only the folders, without the start-up loaders: for code loaded into the program that has its
// own copy of these globals (the channel-login library).
[[nodiscard]] bool InitAppFolders();

// What an earlier run of the main window left when it was killed or ended before cleaning up:
// everything in the work folder (extracted sound, transcodes, split parts, the copies of started
// installers) and every download's temporary file in the data folder: unfinished downloads
// ("*.upd") and a toolbox list not yet checked ("toolbox.dat.tmp"). Only the process that holds
// the main instance calls it: another start may run beside a live main window.
void SweepEarlierRunLeftovers();

// Start-up steps that live above this library (the saved account) hook in here; they run in
// the order added at the end of InitAppEnvironment. Add them before it runs.
void AddAppEnvironmentLoader(void (*loader)());

// folder + "/" + name, with exactly one separator between them. An empty folder gives the name
// alone.
std::wstring PathJoin(const std::wstring& folder, const std::wstring& name);
// Paths in the program and the data folder; empty while that folder is unset, so nothing is
// ever written at the root or beside the working directory by mistake.
std::wstring GetAppPath(const std::wstring& name);
std::wstring GetAppDataPath(const std::wstring& name);
