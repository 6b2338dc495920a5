#pragma once
// Taking a new file or folder name without a race: each call creates exclusively, so a name
// that exists (or appears meanwhile) is reported as taken and never overwritten or reused.
#include <string>

namespace newfile {

// Creates the folder (not its parents). 0 when created, else the errno (EEXIST: taken).
int CreateFolderExclusive(const std::wstring& path);

// Creates the folder and any missing parents; an existing folder is fine. 0 or the errno.
int CreateFolderTree(const std::wstring& path);

// Creates the file (mode 0644 before the umask) only when the name is free, writes the bytes
// and closes it. 0 when every byte was written and the close succeeded; else the errno
// (EEXIST: taken). A file that was created but could not be written whole is removed.
int CreateFileExclusive(const std::wstring& path, const std::string& bytes);

// Whether the path names an existing folder (following symbolic links).
bool IsFolder(const std::wstring& path);

// The first regular file found in the folder (its name only), or empty.
std::wstring FirstFileIn(const std::wstring& folder);

}  // namespace newfile
