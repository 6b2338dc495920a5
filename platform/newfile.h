#pragma once
// Taking a new file or folder name without a race: each call creates exclusively, so a name
// that exists (or appears meanwhile) is reported as taken and never overwritten or reused.
#include <string>

namespace newfile {

// Creates the folder (not its parents). 0 when created, else the errno (EEXIST: taken).
int CreateFolderExclusive(const std::wstring& path);

// Creates the folder and any missing parents; an existing folder is fine. 0 or the errno.
int CreateFolderTree(const std::wstring& path);

// Saves a file for the user whole or not at all: the bytes go to an unnamed (or, where the file
// system has no unnamed files, a hidden temporary) file in the same folder, are flushed to disk,
// and only then take the name. With replace, an existing file of that name is replaced in one
// step; without, a name that exists (or appears meanwhile) is left alone and EEXIST returned.
// Mode 0644 before the umask (a replaced file keeps its mode). 0 on success, else the errno; a
// crash or kill at any moment leaves the old file or none under the name, never a part.
int SaveFileWhole(const std::wstring& path, const std::string& bytes, bool replace);

// SaveFileWhole without replacing: the name is taken only when free.
int CreateFileExclusive(const std::wstring& path, const std::string& bytes);

// The file name stem + suffix, with the stem shortened at a character boundary (as few
// characters dropped as needed) so the name's bytes fit maxBytes (the file system's name limit).
// A suffix that does not fit on its own is returned whole.
std::wstring FitFileName(const std::wstring& stem, const std::wstring& suffix,
                         size_t maxBytes = 255);

// The longest file name (in bytes) the folder's file system takes (255 when unknown).
size_t MaxFileNameBytes(const std::wstring& folder);

// Whether the path names an existing folder (following symbolic links).
bool IsFolder(const std::wstring& path);

// The first regular file found in the folder (its name only), or empty.
std::wstring FirstFileIn(const std::wstring& folder);

}  // namespace newfile
