#pragma once
// Which files the audio and video pages take: the extension tests, the five-file limit of one
// choice in the open dialog, and the files of a dropped folder. No window needed.
#include <cstddef>
#include <string>
#include <vector>

// At most this many files are taken from one choice in the open dialog.
constexpr size_t kMaxFilesPerChoice = 5;

// The file name's extension (from its last dot), compared without regard to case:
// .wav .pcm .mp3 .m4a .amr for audio, .mp4 .mkv .avi .wmv .mov for video.
bool IsAudioFileName(const std::wstring& path);
bool IsVideoFileName(const std::wstring& path);
// Page 1 takes audio files, page 2 video files, other pages nothing.
bool IsMediaFileForPage(const std::wstring& path, int page);

struct ChosenFiles {
  std::vector<std::wstring> files;
  bool overLimit = false;  // more than kMaxFilesPerChoice paths were chosen
  bool refused = false;    // a media name that is no regular file (a pipe, a device) was left out
};

// Only regular files are taken (see IsRegularFile); others set refused.
// The audio page takes the accepted files (folders skipped) in the dialog's order, stopping at
// five; overLimit asks for the "MaxBatConv" toast.
ChosenFiles TakeChosenAudioFiles(const std::vector<std::wstring>& paths);
// The video page takes the accepted files only when five or fewer were chosen; overLimit asks
// for the "MaxBatConv" box and no file is taken.
ChosenFiles TakeChosenVideoFiles(const std::vector<std::wstring>& paths);

// Appends the files of the page's kind found directly in the folder (subfolders are not
// entered), in name order. Names of the page's kind that are no regular file are left out and
// set *refused. False when the folder cannot be listed.
bool AppendFolderMedia(const std::wstring& folder, int page, std::vector<std::wstring>& files,
                       bool* refused = nullptr);

// Whether the path names an existing folder.
bool IsFolderPath(const std::wstring& path);
