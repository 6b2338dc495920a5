#pragma once
// The speech engine object the main window owns: the speech-host client and the player.
//
// Player: the player library (tools/libformatconvert.so) is loaded once with the engine and
// each call looks its function up by name, so a missing library or function only makes that
// call do nothing. Playback blocks inside the library, so it runs on a player thread that
// reports WM_PLAY_FINISHED (wParam: the playback's id, see IsCurrentPlayback) when it ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/MessageSink.h"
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
  bool IsPlayerLoaded() const { return m_playerLibrary != nullptr; }
  // Whether a WM_PLAY_FINISHED with this wParam ends the latest playback (a late message of
  // an earlier playback does not).
  bool IsCurrentPlayback(WPARAM finishedId) const { return finishedId == m_lastPlayId.load(); }

 private:
  struct PlayerJob;
  struct PlayerThread;

  void LoadPlayerLibrary(const std::wstring& path);
  std::shared_ptr<PlayerJob> MakePlayerJob(const wchar_t* path);
  static int RunPlayerJob(const std::shared_ptr<PlayerJob>& job);
  void StopAndJoinPlayers();
  void ReapEndedPlayers();

  std::wstring m_mediaPath;
  mutable std::mutex m_mediaPathLock;
  HWND m_notifyWindow = nullptr;
  MessageSink m_playSink;

  HMODULE m_playerLibrary = nullptr;
  std::unique_ptr<PlayerThread> m_playerThread;
  // Threads that outlived PlayAsync's wait; joined once ended, and by the destructor.
  std::vector<std::unique_ptr<PlayerThread>> m_abandonedPlayers;
  std::atomic<uint64_t> m_lastPlayId{0};
};
