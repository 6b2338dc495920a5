// The main window's file lists and conversion runs: choosing and dropping files, the add pages,
// starting a run on the worker thread, showing its progress, stopping it and leaving.
#include <atomic>
#include <functional>

#include "app/ConvertRun.h"
#include "app/FileDialog.h"
#include "app/MainFrame.h"
#include "app/MediaFileRules.h"
#include "app/MessageDlg.h"
#include "app/Toast.h"
#include "common/AppEnv.h"
#include "common/FileUtil.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "online/SavedAccount.h"
#include "platform/format.h"

namespace {

// Gathers media files on the audio and video pages and carries them through a conversion run.
// Chosen or dropped files go into m_audioFiles or m_videoFiles, and StartConvert copies the list
// for the worker thread. The worker reports through CFrameRunHost, whose posted messages let the
// window's controls be updated on the UI thread. m_cancel is shared with the worker: RequestStop
// asks it to end, and ClearStop has to undo that before the next run. AddPageNames lets one set of
// methods serve both pages.
const wchar_t kAudioFilter[] = L"音频(MP3/WAV/PCM/AMR/M4A)\0*.mp3;*.wav;*.pcm;*.amr;*.m4a;\0\0";
// A null separates the label from its patterns and an empty string ends the list, so ordinary
// string functions see only the label.
const wchar_t kVideoFilter[] = L"视频(MP4/AVI/MKV/WMV/MOV)\0*.mp4;*.avi;*.mkv;*.wmv;*.mov;\0\0";

// Set while the window closes during a run: the worker's boxes are no longer shown then.
std::atomic<bool> g_runBoxesSuppressed{false};

// Only the forward slash separates: "a/b.mp3" gives "b.mp3", a path without a slash comes back
// whole, and one ending in a slash gives an empty name.
std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The names of one add page's controls.
struct AddPageNames {
  // The tab control's pages: 0 is the empty page, 1 shows the chosen files, 2 shows the run.
  const wchar_t* tab;
  const wchar_t* icon;
  // Takes the file count, capped at 4, in place of %d.
  const wchar_t* iconFormat;
  // A language key, whereas countText names the control that shows the resulting text.
  const wchar_t* countKey;
  const wchar_t* countText;
  const wchar_t* addButton;
  const wchar_t* startButton;
  const wchar_t* stopButton;
  const wchar_t* cancelButton;
  const wchar_t* backButton;
  const wchar_t* convertingLayout;
  const wchar_t* convertingTitle;
  const wchar_t* convertingText;
  // A language key whose text takes the file's number, the number of files and the file name.
  const wchar_t* titleKey;
  // The id ShowScanAnimation needs to stop this page's scan.
  UINT_PTR animation;
  const wchar_t* scan;
  const wchar_t* langCombo;
};

// The values are matched to the fields by position alone. Nearly all are strings, so two swapped
// entries would compile and only show up as the wrong control being changed.
const AddPageNames kAudioPage = {
    L"tabAddAudio",   L"addAudioFileIcon", L"../default/images/audiofileicon%d.png",
    L"AddAudioText",  L"addAudioFileText", L"btnAddAudio",
    L"btnZorad2Avu",  L"btnStopA2T",       L"cancleAudioFiles",
    L"Back-Audio",    L"layConvering",     L"converingTitle",
    L"converingText", L"AudioConverting",  kTimerScanAudio,
    L"scanAudio",     L"comboLangAudio"};
const AddPageNames kVideoPage = {
    L"tabAddVideo",      L"addVideoFileIcon", L"../default/images/videofileicon%d.png",
    L"AddVideoText",     L"addVideoFileText", L"btnAddVideo",
    L"btnVideo2Txt",     L"btnStopV2T",       L"cancleVideoFiles",
    L"Back-Video",       L"layConveringAtV",  L"converingTitleAtV",
    L"converingTextAtV", L"VideoConverting",  kTimerScanVideo,
    L"scanVideo",        L"comboLangVideo"};

const AddPageNames* PageNames(int mode) {
  // Null for the record page and other modes; callers test it before touching a page.
  return mode == ConvertModeAudio ? &kAudioPage : mode == ConvertModeVideo ? &kVideoPage : nullptr;
}

// The run's way to the window: posted messages, boxes over it, its batch folder and subtitles.
class CFrameRunHost : public IConvertRunHost {
 public:
  // Keeps references to the window's subtitles and batch folder, so the window has to outlive the
  // host and the worker using it.
  CFrameRunHost(HWND hwnd, CSubtitleMap& subtitles, LockedText& batchFolder,
                std::function<std::wstring()> makeOutputFolder)
      : m_hwnd(hwnd),
        m_subtitles(subtitles),
        m_batchFolder(batchFolder),
        m_makeOutputFolder(std::move(makeOutputFolder)) {}

  void Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
    ::PostMessage(m_hwnd, msg, wParam, lParam);
  }
  void FileConverted(const std::wstring& text, const std::wstring& mediaPath, int fileCount,
                     int index, int mode) override {
    // Freed by the window once handled, or by the message layer when the window is gone.
    auto* result = new ConvertResult(text, mediaPath, fileCount, index);
    ::PostMessage(m_hwnd, WM_FILE_CONVERTED, reinterpret_cast<WPARAM>(result), mode);
  }
  void ShowBox(const std::wstring& key, const std::wstring* argument, unsigned flags) override {
    // Tested for each box, because the window may begin to close in the middle of a run.
    if (g_runBoxesSuppressed || !::IsWindow(m_hwnd)) return;
    if (argument)
      ShowLangMessageFormat(key, *argument, m_hwnd, flags);
    else
      ShowLangMessage(key, m_hwnd, flags);
  }
  // Runs on the thread of the caller, which is the worker during a run.
  std::wstring MakeOutputFolder() override { return m_makeOutputFolder(); }
  // Written by the worker, then read on the UI thread when SaveResultText stores a text or
  // OpenResultFolder opens the folder.
  void SetBatchFolder(const std::wstring& folder) override { m_batchFolder = folder; }
  void StoreSubtitles(const std::wstring& mediaPath, std::vector<SrtEntry> entries) override {
    // The media path is the key by which OnSaveSrt and SaveSrtForItem find the entries again.
    m_subtitles.Set(mediaPath, std::move(entries));
  }

 private:
  HWND m_hwnd;
  CSubtitleMap& m_subtitles;
  LockedText& m_batchFolder;
  std::function<std::wstring()> m_makeOutputFolder;
};

}  // namespace

// ---- Choosing files ---------------------------------------------------------------------

bool CMainFrame::ChooseFiles(const wchar_t* filter, std::vector<std::wstring>& paths) {
  // Refused before anything is cleared, so the lists and subtitles survive the attempt.
  if (m_refreshThread.IsRunning()) {
    ShowRefreshPendingToast();
    return false;
  }
  // A new choice replaces the files of both pages, while dropped files are added to what is there.
  m_audioFiles.clear();
  m_videoFiles.clear();
  m_subtitleMap.Clear();
  return ShowOpenFileDialog(m_hwnd, filter, false, paths);
}

void CMainFrame::OnAddAudioFiles() {
  std::vector<std::wstring> paths;
  if (!ChooseFiles(kAudioFilter, paths)) return;
  ChosenFiles chosen = TakeChosenAudioFiles(paths);
  if (chosen.refused) ShowLangMessage(L"GetDurationErr", m_hwnd, 0x40);
  // Going over the limit only brings a toast here; the files handed back are still taken.
  if (chosen.overLimit)
    ShowToast(m_hwnd, FormatLangText(L"MaxBatConv", static_cast<int>(kMaxFilesPerChoice)), false,
              1000);
  m_audioFiles = std::move(chosen.files);
  UpdateAddPage(ConvertModeAudio);
}

void CMainFrame::OnAddVideoFiles() {
  std::vector<std::wstring> paths;
  if (!ChooseFiles(kVideoFilter, paths)) return;
  ChosenFiles chosen = TakeChosenVideoFiles(paths);
  // Unlike the audio page, too many videos refuse the whole choice, and m_videoFiles stays empty
  // as ChooseFiles left it.
  if (chosen.overLimit) {
    ShowLangMessageFormat(L"MaxBatConv", FormatW(L"%d", static_cast<int>(kMaxFilesPerChoice)),
                          m_hwnd, 0x40);
    return;
  }
  if (chosen.refused) ShowLangMessage(L"GetDurationErr", m_hwnd, 0x40);
  m_videoFiles = std::move(chosen.files);
  UpdateAddPage(ConvertModeVideo);
}

void CMainFrame::OnDropFiles(HDROP drop) {
  // Main page numbers and convert modes share their values, which is why the page can be compared
  // with both.
  const int page = GetMainPage();
  // The run converts its own copy of the list, but the page shows the running list: a drop
  // on it waits for the run to end.
  if ((page == ConvertModeAudio || page == ConvertModeVideo) && m_workerThread.IsRunning() &&
      int(m_currentMode) == page)
    return;
  bool refused = false;
  for (const std::wstring& path : DragQueryFiles(drop)) {
    if (path.empty()) continue;
    const bool media = (page == ConvertModeAudio && IsAudioFile(path)) ||
                       (page == ConvertModeVideo && IsVideoFile(path));
    // Folders are tested first, so a folder named "x.mp3" is searched instead of being taken for a
    // file.
    if (IsFolderPath(path)) {
      AddMediaFromFolder(path, page, &refused);
    } else if (media && !IsRegularFile(path)) {
      // The name fits the page but no regular file is behind it. Files with other names are
      // skipped without a word.
      refused = true;
    } else if (media) {
      (page == ConvertModeAudio ? m_audioFiles : m_videoFiles).push_back(path);
    }
  }
  if (page == ConvertModeAudio && !m_audioFiles.empty()) UpdateAddPage(ConvertModeAudio);
  if (page == ConvertModeVideo && !m_videoFiles.empty()) UpdateAddPage(ConvertModeVideo);
  // Shown once after the loop, however many files were refused.
  if (refused) ShowLangMessage(L"GetDurationErr", m_hwnd, 0x40);
}

bool CMainFrame::AddMediaFromFolder(const std::wstring& folder, int page, bool* refused) {
  // Pages without a list collect into this throwaway vector, so the reference below has something
  // to bind to.
  std::vector<std::wstring> none;
  std::vector<std::wstring>& files = page == ConvertModeAudio   ? m_audioFiles
                                     : page == ConvertModeVideo ? m_videoFiles
                                                                : none;
  return AppendFolderMedia(folder, page, files, refused);
}

bool CMainFrame::IsAudioFile(const std::wstring& path) { return IsAudioFileName(path); }
bool CMainFrame::IsVideoFile(const std::wstring& path) { return IsVideoFileName(path); }

void CMainFrame::UpdateAddPage(int mode) {
  if (const AddPageNames* page = PageNames(mode)) {
    const int count =
        static_cast<int>(mode == ConvertModeAudio ? m_audioFiles.size() : m_videoFiles.size());
    SelectTab(page->tab, 1);
    // Three files pick the icon numbered 3; nine files pick number 4, the highest used.
    SetControlBkImage(page->icon, FormatW(page->iconFormat, std::min(count, 4)));
    SetDlgItemTextW(page->countText, FormatLangText(page->countKey, count));
    ShowWindow(page->addButton, false);
    ShowWindow(page->startButton, true);
    EnableWindow(page->startButton, true);
    ShowWindow(page->stopButton, false);
    ShowWindow(page->cancelButton, true);
  }
  // Outside the test, so the old result is cleared for modes without an add page too.
  SetDlgItemTextW(L"converText", L"");
}

void CMainFrame::EmptyAddPage(int mode) {
  const AddPageNames* page = PageNames(mode);
  // Must come before the clearing below, which would empty the video list for any mode other than
  // audio.
  if (!page) return;
  (mode == ConvertModeAudio ? m_audioFiles : m_videoFiles).clear();
  SelectTab(page->tab, 0);
  ShowWindow(page->addButton, true);
  ShowWindow(page->startButton, false);
  ShowWindow(page->stopButton, false);
}

void CMainFrame::ResetAddPage(int mode) {
  const AddPageNames* page = PageNames(mode);
  if (!page) return;
  // Empties the page, then undoes what a run changes on it: the scan, the language choice and the
  // disabled back button.
  EmptyAddPage(mode);
  ShowWindow(page->scan, false);
  ShowWindow(page->langCombo, true);
  EnableWindow(page->backButton, true);
}

void CMainFrame::ResetAudioPage() { ResetAddPage(ConvertModeAudio); }

void CMainFrame::ResetVideoPage() { ResetAddPage(ConvertModeVideo); }

void CMainFrame::ShowFunctionPage(int mode) {
  if (g_accountName.Get().empty()) {
    Login();
    // Login may end without an account, so the saved name is read again.
    if (g_accountName.Get().empty()) return;
  }
  if (mode == ConvertModeRecord) {
    if (m_refreshThread.IsRunning()) {
      ShowRefreshPendingToast();
      return;
    }
    // Opening the record page starts a new transcript; the takes that follow are appended to it by
    // OnFileConverted.
    m_transcript.clear();
  }
  SelectMainPage(mode);
  m_currentMode = ConvertMode(mode);
}

// ---- Starting a run ---------------------------------------------------------------------

void CMainFrame::StartPageConvert(int mode) {
  const AddPageNames* page = PageNames(mode);
  if (!page) return;
  if (!g_accountName.Get().empty()) RefreshUserInfo(false);
  // Catches both a missing account and one that the refresh has just cleared.
  if (g_accountName.Get().empty()) return;
  EnableWindow(page->backButton, false);
  const size_t count = mode == ConvertModeAudio ? m_audioFiles.size() : m_videoFiles.size();
  // A single file keeps its start button visible but disabled and gets no stop button; otherwise
  // the stop button takes the start button's place.
  if (count == 1) {
    EnableWindow(page->startButton, false);
  } else {
    ShowWindow(page->startButton, false);
    ShowWindow(page->stopButton, true);
  }
  SelectTab(page->tab, 2);
  SetDlgItemTextW(page->convertingText, L"");
  // A refused start (a run of another page still works) leaves this page ready again.
  if (!StartConvert()) OnConvertFinished(mode);
}

bool CMainFrame::StartConvert() {
  if (g_accountName.Get().empty()) {
    Login();
    if (g_accountName.Get().empty()) return false;
  }
  // One worker serves all pages, so a run begun on another page refuses this one.
  if (m_workerThread.IsRunning()) return false;
  // Mode and files are captured by value: changing the page or the lists later doesn't reach the
  // run in progress.
  const int mode = m_currentMode;
  std::vector<std::wstring> files;
  if (mode == ConvertModeAudio)
    files = m_audioFiles;
  else if (mode == ConvertModeVideo)
    files = m_videoFiles;
  else if (mode == ConvertModeRecord)
    files = {GetAppDataPath(L"record.wav")};
  // Only after the running test, or a run that was just asked to stop would have its request wiped
  // out. It also has to precede Start, or the new run could find the old request and end at once.
  CConvertRun::ClearStop(m_engine, m_converter, m_cancel);
  // A value left by an earlier OnExit would silence this run's boxes.
  g_runBoxesSuppressed = false;
  return m_workerThread.Start([this, mode, files] { ConvertWorker(mode, files); });
}

void CMainFrame::ConvertWorker(int mode, const std::vector<std::wstring>& files) {
  // Host and run live on the worker's stack and end with the run. The lambda and the references
  // point into the window, which therefore may not be destroyed before the worker is done.
  CFrameRunHost host(m_hwnd, m_subtitleMap, m_batchFolder, [this] { return MakeOutputFolder(); });
  CConvertRun run(m_engine, m_converter, host, m_cancel);
  run.Run(mode, files);
}

int CMainFrame::CheckFileForConvert(const std::wstring& path, std::wstring& outPath,
                                    int& outSeconds) {
  // Uses the run's own check without starting a worker, so it works on the caller's thread and any
  // box comes up from there.
  CFrameRunHost host(m_hwnd, m_subtitleMap, m_batchFolder, [this] { return MakeOutputFolder(); });
  CConvertRun run(m_engine, m_converter, host, m_cancel);
  return run.CheckFile(path, outPath, outSeconds);
}

// ---- While a run goes on (UI thread) ----------------------------------------------------

void CMainFrame::SetConvertingTitle(int mode, int index) {
  const AddPageNames* page = PageNames(mode);
  if (!page) return;
  const std::vector<std::wstring>& files = mode == ConvertModeAudio ? m_audioFiles : m_videoFiles;
  // The list may have changed since the run took its copy, so the index is checked against its
  // present size.
  if (index < 0 || static_cast<size_t>(index) >= files.size()) return;
  // Index 0 of three files is passed on as 1 and 3, followed by the name without its folder.
  SetDlgItemTextW(page->convertingTitle,
                  FormatLangText(page->titleKey, index + 1, static_cast<int>(files.size()),
                                 FileNameOf(files[index])));
}

void CMainFrame::OnConvertStarted(int mode, int index) {
  if (const AddPageNames* page = PageNames(mode)) {
    SetDlgItemTextW(page->convertingText, L"");
    SetDlgItemTextW(page->convertingTitle, L"");
    ShowWindow(page->convertingLayout, true);
    ShowWindow(page->convertingText, false);
  }
  SetConvertingTitle(mode, index);
}

void CMainFrame::OnConvertProgress(int itemCode, bool) {
  // The first partial text ends the scan and, on the two file pages, swaps the waiting layout for
  // the text. Later calls find the animation stopped and only refresh the text.
  if (m_animation.IsRunning()) {
    // The item code stands where other callers pass a kTimerScan id, so the two sets of numbers
    // have to agree.
    ShowScanAnimation(false, itemCode);
    if (itemCode == CConvertRun::kItemAudio) {
      ShowWindow(L"layConvering", false);
      ShowWindow(L"converingText", true);
    } else if (itemCode == CConvertRun::kItemVideo) {
      ShowWindow(L"layConveringAtV", false);
      ShowWindow(L"converingTextAtV", true);
    }
  }
  const wchar_t* target = itemCode == CConvertRun::kItemAudio    ? L"converingText"
                          : itemCode == CConvertRun::kItemVideo  ? L"converingTextAtV"
                          : itemCode == CConvertRun::kItemRecord ? L"recordText"
                                                                 : nullptr;
  if (!target) return;
  std::wstring text = m_engine.GetPartialText();
  // The partial text covers the current take, so earlier takes are put in front: with "A" kept,
  // partials "B" and "BC" show "AB" and "ABC". m_transcript stays unchanged until OnFileConverted
  // adds the final text; otherwise each partial would pile up.
  if (itemCode == CConvertRun::kItemRecord) text = m_transcript + text;
  SetDlgItemTextW(target, text);
  if (auto* edit = FindControl<CRichEditUI>(target)) edit->EndDown();
}

void CMainFrame::OnConvertFinished(int mode, LPARAM how) {
  if (const AddPageNames* page = PageNames(mode)) {
    // Back to the page of chosen files, whose list is kept so that the same files can be started
    // again.
    SelectTab(page->tab, 1);
    EnableWindow(page->backButton, true);
    EnableWindow(page->startButton, true);
    ShowWindow(page->startButton, true);
    ShowWindow(page->stopButton, false);
    // However the run ended, its scan stops: a timer left running would freeze the next one.
    ShowScanAnimation(false, page->animation);
    // A batch that ended before its last file: its saved texts are on the result list.
    if (how == kRunEndedEarlyAfterSuccess) SelectMainPage(5);
  } else if (mode == ConvertModeRecord) {
    // The take gave no text: the page is as before it, the transcript so far kept.
    ShowScanAnimation(false, kTimerScanRecord);
    ShowWindow(L"btnRecord", true);
    // Replaces any partial text shown during the take with the transcript of the earlier ones.
    SetDlgItemTextW(L"recordText", m_transcript);
    ShowRecordPageFor(!m_transcript.empty());
  }
}

// ---- Stopping and leaving ----------------------------------------------------------------

void CMainFrame::StopConvert(int) {
  // A worker that was started but has already finished needs no question, yet still passes through
  // the stop and the wait.
  if (!m_workerThread.IsStarted()) return;
  if (m_workerThread.IsRunning() && !ConfirmStopRun(L"IsConverting2", L"Stop")) return;
  // This only asks; the worker ends when it notices the request, so the wait below is limited to
  // 30 seconds.
  CConvertRun::RequestStop(m_engine, m_converter, m_cancel);
  // The wait keeps messages flowing: the worker's progress and boxes are served meanwhile.
  m_workerThread.Wait(30000);
}

void CMainFrame::OnExit() {
  // Playback stops before the question about the run, so it stays stopped even if the user then
  // decides not to leave.
  if (m_engine.IsPlaying()) {
    m_engine.SetState(PlayerStateStop);
    m_engine.WaitPlayerThread(1000);
  }
  if (m_workerThread.IsStarted()) {
    if (m_workerThread.IsRunning() && !ConfirmStopRun(L"IsConverting", L"Exit")) return;
    // Set before the stop request, so that errors the stop itself brings about don't open boxes
    // over a closing window.
    g_runBoxesSuppressed = true;
    CConvertRun::RequestStop(m_engine, m_converter, m_cancel);
    // A worker still busy after this is waited for by the destructor, before anything it
    // uses is destroyed.
    m_workerThread.Wait(5000);
  }
  Close(1);
}

bool CMainFrame::ConfirmStopRun(const wchar_t* messageKey, const wchar_t* yesTextKey) {
  // Only the answer 7 keeps the run going; any other result lets the caller stop it.
  return ShowLangMessage(messageKey, m_hwnd, 4, {}, GetLangText(yesTextKey)) != 7;
}
