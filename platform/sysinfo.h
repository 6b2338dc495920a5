#pragma once
// Questions to the operating system.
#include <cstddef>
#include <string>

// The system's name for the statistics, such as "Debian GNU/Linux 12 (bookworm)" (from
// os-release), else the kernel's name and release. False when neither can be read.
bool GetOsVersionName(std::wstring& name);
// The same, copied into a buffer of capacity characters (cut to capacity - 1, NUL-ended).
bool GetOsVersionName(wchar_t* buffer, size_t capacity);
// True when the operating system itself is 64-bit, whatever this process was built as.
bool IsWow64();
// 64 or 32: the operating system's own bitness.
int GetOsBits();
// The system predates every version this program supports: never true here.
bool IsPreVista();
// The desktop file name (without ".desktop") of the default handler for http links, from the
// user's or the system's mimeapps.list. False when none is set.
bool GetDefaultBrowserName(std::wstring& name);
// The system's text for an error number (errno values).
std::wstring GetErrorMessageText(int error);
