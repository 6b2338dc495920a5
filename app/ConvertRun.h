#pragma once
// One conversion run without a window: the files of a run taken one by one through the per-file
// check (size and duration) and the speech client, reported to the window through a host. The
// main window runs it on its worker thread; tests drive it with a recording host.
#include <atomic>
#include <string>
#include <vector>

#include "engine/SrtEntry.h"
#include "platform/messages.h"

class CAudioEngine;
class CMediaConverter;

// lParam of WM_CONVERT_FINISHED: 0 when no file of the run succeeded (the batch folder is gone),
// 1 when some file succeeded but the run ended without reporting its last file (a refused
// check, a failed last recognition or a stop), so the window restores its page all the same.
constexpr LPARAM kRunEndedWithoutAnySuccess = 0;
constexpr LPARAM kRunEndedEarlyAfterSuccess = 1;

// What the run needs from the main window. Called on the worker thread.
class IConvertRunHost {
 public:
  virtual ~IConvertRunHost() = default;
  // Posts WM_CONVERT_STARTED, WM_SCAN_ANIMATION or WM_CONVERT_FINISHED to the window.
  virtual void Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Hands one converted file to the window (WM_FILE_CONVERTED with a ConvertResult, lParam mode).
  virtual void FileConverted(const std::wstring& text, const std::wstring& mediaPath, int fileCount,
                             int index, int mode) = 0;
  // A modal box over the window with the "Message" text of key, used as a format for the
  // argument when one is given; returns when it is closed.
  virtual void ShowBox(const std::wstring& key, const std::wstring* argument, unsigned flags) = 0;
  // Creates the output folder of a batch; its path, or empty.
  virtual std::wstring MakeOutputFolder() = 0;
  // The window's batch folder member.
  virtual void SetBatchFolder(const std::wstring& folder) = 0;
  // Files a converted file's subtitle entries under its source path.
  virtual void StoreSubtitles(const std::wstring& mediaPath, std::vector<SrtEntry> entries) = 0;
};

class CConvertRun {
 public:
  // Durations are whole seconds rounded up; a run takes 1 to kMaxDurationSeconds - 1.
  static constexpr int kMaxDurationSeconds = 7200;
  // Item codes the speech client reports progress under.
  static constexpr int kItemAudio = 10;
  static constexpr int kItemVideo = 11;
  static constexpr int kItemRecord = 13;

  // cancel is the window's cancel flag; the run clears it when it starts.
  CConvertRun(CAudioEngine& engine, CMediaConverter& converter, IConvertRunHost& host,
              std::atomic<bool>& cancel);

  // Converts the files of the run (mode 1 audio, 2 video: a copy of the page's list taken when
  // the run started; mode 3: the recording's path alone). Blocks until the run has ended.
  void Run(int mode, const std::vector<std::wstring>& files);

  // 1 when the file may be converted, with the path to convert and its whole seconds; 0 after
  // the refusal has been shown.
  int CheckFile(const std::wstring& path, std::wstring& outPath, int& outSeconds);

  // Whole seconds of a measured duration: the integer part, plus 1 when a fraction remains.
  static int WholeSeconds(double duration);

  int SuccessCount() const { return m_successes; }

  // Any thread: ends the run after its current file, cutting short the polling and a running
  // media tool. Start clears the flags again.
  static void RequestStop(CAudioEngine& engine, CMediaConverter& converter,
                          std::atomic<bool>& cancel);
  static void ClearStop(CAudioEngine& engine, CMediaConverter& converter,
                        std::atomic<bool>& cancel);

 private:
  void RunList(int mode, const std::vector<std::wstring>& files);
  void RunRecording(const std::wstring& path);
  void ReportFailure();

  CAudioEngine& m_engine;
  CMediaConverter& m_converter;
  IConvertRunHost& m_host;
  std::atomic<bool>& m_cancel;
  int m_successes = 0;
  bool m_failureShown = false;
  bool m_lastFileReported = false;
};
