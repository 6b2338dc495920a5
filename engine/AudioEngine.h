#pragma once
// The speech engine object the main window owns: the speech-host client and the player.
//
// Player: the player library (tools/libformatconvert.so) is loaded once per engine, on a loader
// thread the constructor starts. It pulls in the whole media stack, so the loader waits until
// the window has shown itself (StartPlayerLoad) or a few seconds have passed; the first call
// that needs the library starts the load at once and waits for it. Once loaded, the library is
// asked to open its sound output (FFmpeg_Prepare, when it has it), so that the first playback
// starts as promptly as later ones. Each call looks its function up by name, so a missing
// library or function only makes that call do nothing. Playback blocks inside the library, so
// it runs on a player thread that reports WM_PLAY_FINISHED (wParam: the playback's id, see
// IsCurrentPlayback) when it ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/MessageSink.h"
#include "engine/SpeechRequestContext.h"
#include "engine/SrtEntry.h"
#include "platform/library.h"
#include "platform/messages.h"

// The file the next player thread plays when the main window names one.
extern std::wstring g_playFilePath;

// Values for CAudioEngine::SetState.
enum PlayerState { PlayerStatePause = 2, PlayerStateStop = 4, PlayerStateResume = 6 };

class CAudioEngine {
 public:
  // Loads the player library from the program's tools folder.
  CAudioEngine();
  // Loads the player library from the given file (a missing file leaves the player unbound).
  explicit CAudioEngine(const std::wstring& playerLibraryPath);
  // Stops playback and waits for every player thread before the library is freed.
  ~CAudioEngine();
  CAudioEngine(const CAudioEngine&) = delete;
  CAudioEngine& operator=(const CAudioEngine&) = delete;

  // The main window, which gets WM_PLAY_FINISHED (posted) and the conversion's notifications.
  void SetNotifyWindow(HWND hwnd);
  HWND GetNotifyWindow() const { return m_notifyWindow; }
  // Where the player thread's WM_PLAY_FINISHED goes (SetNotifyWindow sets a posting sink).
  void SetMessageSink(MessageSink sink) { m_playSink = std::move(sink); }

  // The file of the last conversion; played when PlayAsync gets no path.
  void SetMediaPath(const std::wstring& path);
  std::wstring GetMediaPath() const;

  // --- Speech host (conversion worker; see AudioEngineSpeech.cpp) ---
  using RequestParams = std::map<std::string, std::string>;

  // Uploads the file, then polls the speech host until its text is complete, sending
  // WM_CONVERT_PROGRESS (wParam item, lParam 0 partial / 1 final) to the notify window.
  // True when the text arrived; false when the upload failed, the host gave up or a stop
  // ended the polling. language is the locale code (UTF-8); item 10 audio, 11 video, 13 record.
  bool ConvertOnline(const std::wstring& path, int seconds, const std::string& language, int item);
  // Any thread: the current conversion's text, its subtitle entries, why its upload failed.
  std::wstring GetPartialText() const;
  std::wstring GetSegmentText(int index) const;
  std::vector<SrtEntry> GetSrtEntries() const;
  // The entry holding a position (100-ns units) as FindSrtEntryAt finds it, with its text;
  // -1 for none. One lock, no copy of the list.
  int FindSegmentAt(int64_t position, std::wstring& text) const;
  int GetSegmentCount() const;
  std::wstring GetLastErrorText() const;
  int GetItemCode() const { return m_itemCode.load(); }
  // Any thread: ends the current conversion's polling or reveal; cleared when one starts.
  void SetStopFlag(bool stop) { m_stop = stop; }
  bool IsStopRequested() const { return m_stop.load(); }

  // Replaces the request context captured when the engine was built.
  void SetRequestContext(const SpeechRequestContext& context) { m_request = context; }
  // Seams: the wait between queries (default: a sleep that a stop cuts short) and the clock
  // behind the "t" field (milliseconds since 1970).
  void SetSleepFunction(std::function<void(int ms)> sleep) { m_sleep = std::move(sleep); }
  void SetClockFunction(std::function<int64_t()> nowMs) { m_clock = std::move(nowMs); }

  // The steps of a conversion.
  bool UploadAudio(const std::wstring& path, int seconds, const std::string& language,
                   std::string& md5, int& isConverted);
  bool ReceiveText(const std::string& language, const std::string& md5, int isConverted);
  // 1 complete (text and timings), 0 partial (text), -1 failed query.
  int PollPrintText(const std::string& language, const std::string& md5, std::string& text,
                    std::string& timings);
  static void ParseFinalText(const std::string& reply, std::string& text, std::string& timings);
  void FillCommonRequestParams(RequestParams& params) const;
  std::string MakeSignature(const RequestParams& params) const;
  static std::string IntToString(int value);
  std::string CurrentTimeMillisText() const;

  // --- Player (UI thread) ---
  // Stops what plays, waits up to 3 s for the old player thread, then plays path (null: the
  // media path) on a new player thread.
  void PlayAsync(const wchar_t* path = nullptr);
  // Plays synchronously on the calling thread and posts WM_PLAY_FINISHED when done (also when
  // the library is missing). Returns the library's result, or 0.
  int Play(const wchar_t* path, int arg = 0);
  bool IsPlaying();
  void SetState(int state);  // a PlayerState value
  double GetCurrentTime();   // seconds; 0.0 when unavailable
  // True when a player thread exists and has ended within the time; false otherwise.
  bool WaitPlayerThread(unsigned milliseconds);
  void SetVolume(int value);
  void SetMute(int value);
  // Lets the loader thread open the player library now (the window calls it once it shows).
  void StartPlayerLoad();
  // Loads the library first when that has not happened yet.
  bool IsPlayerLoaded() { return PlayerLibrary() != nullptr; }
  // How long PlayAsync waits for the player thread before it (default 3 s) and the engine's end
  // for its player threads (default 2 s) before leaving them running; tests lengthen them.
  void SetPlayerWaits(std::chrono::milliseconds replace, std::chrono::milliseconds close) {
    m_playerReplaceWait = replace;
    m_playerCloseWait = close;
  }
  // Whether a WM_PLAY_FINISHED with this wParam ends the latest playback (a late message of
  // an earlier playback does not).
  bool IsCurrentPlayback(WPARAM finishedId) const { return finishedId == m_lastPlayId.load(); }
  // The id of the latest playback (the one PlayAsync started last).
  WPARAM GetLastPlaybackId() const { return static_cast<WPARAM>(m_lastPlayId.load()); }

 private:
  struct PlayerJob;
  struct PlayerThread;

  std::string SpeechHostUrl(const char* path) const;
  void SetText(const std::wstring& text);
  void FileTimings(const std::string& timings);
  void NotifyProgress(bool final);
  void PollSleep(int ms);
  bool RevealCachedText(const std::wstring& full, const std::string& timings);

  void LoadPlayerLibrary(const std::wstring& path);
  // The library (null when it did not load), loading it first when that has not happened yet.
  HMODULE PlayerLibrary();
  std::shared_ptr<PlayerJob> MakePlayerJob(const wchar_t* path);
  static int RunPlayerJob(const std::shared_ptr<PlayerJob>& job);
  // Stops the player threads and joins those that end within the bound; the others are left
  // running (they own what they use). True when every thread ended.
  bool StopAndJoinPlayers(std::chrono::milliseconds bound);
  void ReapEndedPlayers();

  // Speech host. The lock guards the text, the entries and the last error: the window reads
  // them while the worker writes.
  mutable std::mutex m_speechLock;
  std::vector<SrtEntry> m_srtEntries;
  std::wstring m_text;
  std::wstring m_lastError;
  SpeechRequestContext m_request = LoadSpeechRequestContext();
  std::atomic<int> m_itemCode{0};
  std::atomic<bool> m_stop{false};
  std::function<void(int)> m_sleep;
  std::function<int64_t()> m_clock;

  std::wstring m_mediaPath;
  mutable std::mutex m_mediaPathLock;
  HWND m_notifyWindow = nullptr;
  MessageSink m_playSink;

  // Written by the loader thread; read only through PlayerLibrary(), after the join.
  HMODULE m_playerLibrary = nullptr;
  std::thread m_playerLoader;
  std::mutex m_playerLoadLock;  // held while joining the loader
  std::atomic<bool> m_playerLoadDone{false};
  std::mutex m_loadStartLock;
  std::condition_variable m_loadStartSignal;
  bool m_loadStart = false;  // the loader may begin
  bool m_loadSkip = false;   // the engine is going: the loader ends without loading
  std::unique_ptr<PlayerThread> m_playerThread;
  // Threads that outlived PlayAsync's wait; joined once ended, and by the destructor.
  std::vector<std::unique_ptr<PlayerThread>> m_abandonedPlayers;
  std::chrono::milliseconds m_playerReplaceWait{3000};
  std::chrono::milliseconds m_playerCloseWait{2000};
  std::atomic<uint64_t> m_lastPlayId{0};
};

// The speech host's replies as the conversion reads them.
// Upload: 1 accepted (md5 and isConverted set), 0 refused (message: the host's "msg"),
// -1 unreadable.
int ReadUploadReply(const std::string& reply, std::string& md5, int& isConverted,
                    std::string& message);
// Query: 1 complete (text and timings, see CAudioEngine::ParseFinalText), 0 partial (text),
// -1 failed.
int ReadPrintTextReply(const std::string& reply, std::string& text, std::string& timings);
