#pragma once
// One converted file as the conversion worker reports it with WM_FILE_CONVERTED (wParam the
// record, lParam the ConvertMode). The worker creates it; the main window frees it once
// handled, and the message layer frees it when the window is gone.
#include <string>

enum ConvertMode {
  ConvertModeNone = 0,
  ConvertModeAudio = 1,
  ConvertModeVideo = 2,
  ConvertModeRecord = 3
};

struct ConvertResult {
  ConvertResult(std::wstring text, std::wstring mediaPath, int fileCount, int index)
      : text(std::move(text)),
        mediaPath(std::move(mediaPath)),
        fileCount(fileCount),
        index(index) {}
  std::wstring text;
  std::wstring mediaPath;  // the source file (the video, not its extracted sound track)
  int fileCount;           // files of the run
  int index;               // 1-based
};
