#pragma once
// What the main window does with a converted file, as plain functions without a screen: the
// batch output folder, the saved text files, and the routing of a reported result.
#include <string>

// The default name of a batch output folder when the language data has none.
inline constexpr const wchar_t* kDefaultOutFolderName = L"qelAudioConvert";

// Creates a new folder under parent named name, or name1, name2 ... when taken (parent and
// its missing parents are created first). Each name is taken by creating it, so a folder that
// exists is never reused. The new folder's path, or empty with *error the errno.
std::wstring CreateNumberedFolder(const std::wstring& parent, const std::wstring& name,
                                  int* error = nullptr);

// The bytes of a saved text: FF FE, then the text as UTF-16LE (characters outside the BMP as
// surrogate pairs), no terminating zero, line ends as they are.
std::string ResultTextBytes(const std::wstring& text);

// Saves a result's text in the folder as the media file's name plus ".txt", or
// "name(n).txt" with the first free n when taken; a name too long for the file system has
// the end of its media name cut (at a character) to fit. The file appears whole or not at all
// (written aside, then named). Nothing is saved (empty result, *error 0) when the folder is
// empty or missing or the text is empty. A file that cannot be created or written whole gives
// empty with *error the errno, and no partial file stays.
std::wstring SaveTextInFolder(const std::wstring& folder, const std::wstring& mediaPath,
                              const std::wstring& text, int* error = nullptr);

// The file-name part of a path ("/a/talk.mp3" gives "talk.mp3").
std::wstring PathFileName(const std::wstring& path);

// How the window handles one reported result of a run.
struct FileConvertedPlan {
  enum class Kind { None, Batch, Single, Recording };
  Kind kind = Kind::None;
  // The result is the last of its run: hide/show the controls below and stop the animation.
  bool last = false;
  const wchar_t* hideControl = nullptr;  // "AudioDuration" or "VideoDuration"
  const wchar_t* showControl = nullptr;  // "RecordTool"
  unsigned animation = 0;                // the animation to stop (10, 11, 13), 0 for none
  int page = -1;                         // the page of "tabMain" to show, -1 for none
};

FileConvertedPlan PlanFileConverted(int fileCount, int index, int mode);

// The lines of a rich edit joined with CR LF (none after the last). Only real line ends
// separate lines; lines the control wraps on screen stay one line.
class CRichEditUI;
std::wstring JoinRichEditLines(const CRichEditUI& edit);

// The result row's status image for a saved (or not saved) text.
std::wstring ResultStatusImage(bool saved);
