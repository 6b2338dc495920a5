#pragma once
// Saving a text as a UTF-16LE file whole or not at all, and a small test on texts.
#include <string>

// Saves the text as path (newfile::SaveFileWhole): FF FE, then the text as UTF-16LE without a
// terminating zero. A file that cannot be created, written or closed whole is logged
// ("SaveTextToFile fail,err=%d") and gives false; the old file of that name then stays as it was.
bool SaveTextToFile(const std::wstring& path, const std::wstring& text);

// True when the text holds a letter A to Z or a to z.
bool ContainsAsciiLetter(const std::wstring& text);
