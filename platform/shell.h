#pragma once
// Handing addresses to the desktop.
#include <string>

// Asks the desktop's URI launcher to open the address with the user's default handler
// (GIO first, then xdg-open started from an argument list). Returns whether a launcher took it;
// does not wait for the opened program.
bool ShellOpenUri(const std::string& uri);

// The file:// address of an absolute local path (escaped), or empty.
std::string FileUri(const std::string& path);

// Opens a local file with the user's default program for its type. False for a relative or
// empty path, or when no launcher took it.
bool ShellOpenFile(const std::string& path);

// Shows an item in the desktop's file manager: a file selected in its folder, or a folder
// (a path ending in "/") opened. Asks the session's org.freedesktop.FileManager1 service;
// when there is no session bus or the file manager does not answer, opens the folder with
// the URI launcher instead. Returns at once (the answer is awaited in the main loop); false
// when the path is not absolute.
bool ShellShowItem(const std::string& path);
