#pragma once
// Handing addresses to the desktop.
#include <string>

// Asks the desktop's URI launcher to open the address with the user's default handler
// (GIO first, then xdg-open started from an argument list). Returns whether a launcher took it;
// does not wait for the opened program.
bool ShellOpenUri(const std::string& uri);
