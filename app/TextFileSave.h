#pragma once
// Saving a text as a UTF-16LE file whole or not at all, and a small test on texts.
#include <string>

// Writes bytes as path through a temporary file in the same folder that is flushed, closed and
// then renamed over the target, so the target is the old file or the new one, never a part.
// A file that exists keeps its permission bits; a new one gets 0644 before the umask. 0 on
// success, else the errno of the step that failed (the temporary file is removed).
int WriteFileWhole(const std::wstring& path, const std::string& bytes);

// Saves the text as path: FF FE, then the text as UTF-16LE without a terminating zero. A file
// that cannot be created, written or closed whole is logged ("SaveTextToFile fail,err=%d") and
// gives false; the old file of that name then stays as it was.
bool SaveTextToFile(const std::wstring& path, const std::wstring& text);

// True when the text holds a letter A to Z or a to z.
bool ContainsAsciiLetter(const std::wstring& text);
