#pragma once
// File name, size and folder helpers. Paths use "/".
#include <cstdint>
#include <string>

// Deletes the files of a folder, recursing into its subfolders with the same extension filter
// (".pcm", compared without regard to case; empty: every file). With removeFolders, emptied
// subfolders and then the folder itself are removed. Symbolic links are deleted as links and
// never followed. False when the folder is empty text or cannot be listed.
bool DeleteFolderFiles(const std::wstring& folder, const std::wstring& filter, bool removeFolders);

// The file name (or, with keepFolder, the whole text) without the part from its last "." on,
// when that "." is not the first character: "a.txt" gives "a", ".txt" and "abc" stay.
std::wstring GetFileTitleNoExt(const std::wstring& path, bool keepFolder);

// Size in bytes; 0 when the file cannot be opened for reading.
uint64_t GetFileSizeBytes(const std::wstring& path);

// Whether the path names a regular file (links followed). Only these are media: a named pipe
// or a device would block or never end a tool that reads it.
bool IsRegularFile(const std::wstring& path);

// The size for the result list: empty for a missing or empty file; below 1024 bytes the
// "SizeBytes" language text with the count; else "%.2f K" or "%.2f M" (single precision).
std::wstring FormatFileSize(const std::wstring& path);
// The same for a known size, with the format text for byte counts given.
std::wstring FormatSizeText(uint64_t size, const std::wstring& bytesFormat);

// The first of "folder/stem.ext", "folder/stem(1).ext", "folder/stem(2).ext"... that does not
// exist. stem is the name without its extension; a null ext means the name's own extension.
std::wstring MakeUniqueFileName(const std::wstring& folder, const std::wstring& name,
                                const wchar_t* ext = nullptr);

// The extension of a path's file name including its dot, or empty.
std::wstring GetFileExtension(const std::wstring& path);
