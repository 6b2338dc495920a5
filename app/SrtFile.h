#pragma once
// SRT subtitle files: the bytes written for a list of entries and the name suggested when
// saving one.
#include <string>
#include <vector>

#include "engine/SrtEntry.h"

// UTF-8 without a byte-order mark, LF line ends; per entry, in list order: its index, its start
// and end texts joined by " --> ", its text, and an empty line.
std::string SrtFileBytes(const std::vector<SrtEntry>& entries);

// The media file's name without folder and extension, plus ".srt". A name too long for the
// file system is shortened (whole characters) so that the saved name fits.
std::wstring SuggestedSrtName(const std::wstring& mediaPath);

// The folder the save dialog starts in for a media file's subtitles: the file's own folder; for
// the recording, kept in the data folder, or when the file's folder is gone, the output folder.
std::wstring SrtSaveFolder(const std::wstring& mediaPath, const std::wstring& dataFolder,
                           const std::wstring& outputFolder);

// Writes the entries as an SRT file, whole or not at all. 0 on success, else an errno.
int WriteSrtEntries(const std::wstring& path, const std::vector<SrtEntry>& entries);
