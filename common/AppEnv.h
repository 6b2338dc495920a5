#pragma once
// Process-wide folders and the path helpers built on them. Set once at start-up by
// InitAppEnvironment on the UI thread, read from any thread afterwards.
#include <string>

extern std::wstring g_programFolder;  // folder of the running program
extern std::wstring g_appDataFolder;  // per-user data folder (settings, log, recording, downloads)
extern std::wstring g_tempFolder;     // per-user work folder (intermediate media files)
extern std::wstring g_desktopFolder;  // default output folder
extern bool g_isPreVista;

void InitAppEnvironment();

std::wstring PathJoin(const std::wstring& folder, const std::wstring& name);
std::wstring GetAppPath(const std::wstring& name);
std::wstring GetAppDataPath(const std::wstring& name);
