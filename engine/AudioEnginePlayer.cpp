// The player part of the engine: binding to the player library and the player thread.
#include <chrono>
#include <system_error>

#include "common/PrivateMessages.h"
#include "engine/AudioEngine.h"
#include "engine/PlayerThread.h"
#include "platform/text.h"
#include "platform/thread.h"

std::wstring g_playFilePath;

namespace {

using PlayFn = int (*)(int, const char*, int, int);
using SetStateFn = void (*)(int);
using IsPlayingFn = bool (*)();
using CurrentTimeFn = double (*)();
using SetIntFn = void (*)(int);
using PrepareFn = void (*)();

constexpr auto kStopRetry = std::chrono::milliseconds(50);
// How long the loader waits for the window before it loads the player library anyway.
constexpr auto kLoadDelay = std::chrono::seconds(3);

}  // namespace

void CAudioEngine::LoadPlayerLibrary(const std::wstring& path) {
  auto load = [this, path] {
    {
      std::unique_lock<std::mutex> hold(m_loadStartLock);
      m_loadStartSignal.wait_for(hold, kLoadDelay, [this] { return m_loadStart; });
      if (m_loadSkip) return;
    }
    m_playerLibrary = LoadLibraryExW(path, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The sound output opens now, long before the first click on play, so that the first
    // playback does not pay for it (nor wait for a device that idled with a long buffer).
    if (auto prepare = GetProcAddressAs<PrepareFn>(m_playerLibrary, "FFmpeg_Prepare")) prepare();
  };
  try {
    m_playerLoader = platform::StartThread(load);
  } catch (const std::system_error&) {
    StartPlayerLoad();
    load();
  }
}

void CAudioEngine::StartPlayerLoad() {
  std::lock_guard<std::mutex> hold(m_loadStartLock);
  m_loadStart = true;
  m_loadStartSignal.notify_all();
}

HMODULE CAudioEngine::PlayerLibrary() {
  if (!m_playerLoadDone.load(std::memory_order_acquire)) {
    StartPlayerLoad();
    std::lock_guard<std::mutex> hold(m_playerLoadLock);
    if (m_playerLoader.joinable()) m_playerLoader.join();
    m_playerLoadDone.store(true, std::memory_order_release);
  }
  return m_playerLibrary;
}

std::shared_ptr<CAudioEngine::PlayerJob> CAudioEngine::MakePlayerJob(const wchar_t* path) {
  auto job = std::make_shared<PlayerJob>();
  job->library = PlayerLibrary();
  job->path = text::ToPathBytes(path ? std::wstring(path) : GetMediaPath());
  job->sink = m_playSink;
  job->id = ++m_lastPlayId;
  return job;
}

int CAudioEngine::RunPlayerJob(const std::shared_ptr<PlayerJob>& job) {
  int result = 0;
  auto play = GetProcAddressAs<PlayFn>(job->library, "FFmpeg_Play");
  if (play && !job->cancelled.load()) result = play(0, job->path.c_str(), job->arg, 1);
  if (job->sink) job->sink(WM_PLAY_FINISHED, static_cast<WPARAM>(job->id), 0);
  job->MarkDone();
  return result;
}

void CAudioEngine::PlayAsync(const wchar_t* path) {
  if (PlayerLibrary() && IsPlaying()) SetState(PlayerStateStop);
  if (m_playerThread) {
    // The old thread may not be playing yet (still opening its file), so a single stop could
    // come too early: it is cancelled and the stop repeated until it ends or the wait is over.
    PlayerJob& old = *m_playerThread->job;
    old.cancelled = true;
    const auto until = std::chrono::steady_clock::now() + m_playerReplaceWait;
    bool ended = old.WaitDone(std::chrono::milliseconds(0));
    while (!ended && std::chrono::steady_clock::now() < until) {
      SetState(PlayerStateStop);
      ended = old.WaitDone(kStopRetry);
    }
    if (ended)
      m_playerThread->thread.join();
    else
      m_abandonedPlayers.push_back(std::move(m_playerThread));
    m_playerThread.reset();
  }
  ReapEndedPlayers();

  if (path) g_playFilePath = path;
  auto job = MakePlayerJob(path ? g_playFilePath.c_str() : nullptr);
  auto player = std::make_unique<PlayerThread>();
  player->job = job;
  try {
    player->thread = platform::StartThread([job] { RunPlayerJob(job); });
  } catch (const std::system_error&) {
    // No thread: report the end at once so the window does not wait for it.
    if (job->sink) job->sink(WM_PLAY_FINISHED, static_cast<WPARAM>(job->id), 0);
    return;
  }
  m_playerThread = std::move(player);
}

int CAudioEngine::Play(const wchar_t* path, int arg) {
  auto job = MakePlayerJob(path);
  job->arg = arg;
  return RunPlayerJob(job);
}

bool CAudioEngine::IsPlaying() {
  auto fn = GetProcAddressAs<IsPlayingFn>(PlayerLibrary(), "FFmpeg_IsPlaying");
  return fn ? fn() : false;
}

void CAudioEngine::SetState(int state) {
  if (auto fn = GetProcAddressAs<SetStateFn>(PlayerLibrary(), "FFmpeg_SetState")) fn(state);
}

double CAudioEngine::GetCurrentTime() {
  auto fn = GetProcAddressAs<CurrentTimeFn>(PlayerLibrary(), "FFmpeg_CurrentTime");
  return fn ? fn() : 0.0;
}

bool CAudioEngine::WaitPlayerThread(unsigned milliseconds) {
  if (!m_playerThread) return false;
  return m_playerThread->job->WaitDone(std::chrono::milliseconds(milliseconds));
}

void CAudioEngine::SetVolume(int value) {
  if (auto fn = GetProcAddressAs<SetIntFn>(PlayerLibrary(), "FFmpeg_SetVolume")) fn(value);
}

void CAudioEngine::SetMute(int value) {
  if (auto fn = GetProcAddressAs<SetIntFn>(PlayerLibrary(), "FFmpeg_SetMute")) fn(value);
}

void CAudioEngine::ReapEndedPlayers() {
  for (auto it = m_abandonedPlayers.begin(); it != m_abandonedPlayers.end();) {
    if ((*it)->job->WaitDone(std::chrono::milliseconds(0))) {
      (*it)->thread.join();
      it = m_abandonedPlayers.erase(it);
    } else {
      ++it;
    }
  }
}

bool CAudioEngine::StopAndJoinPlayers(std::chrono::milliseconds bound) {
  if (m_playerThread) m_abandonedPlayers.push_back(std::move(m_playerThread));
  for (auto& player : m_abandonedPlayers) player->job->cancelled = true;
  const auto until = std::chrono::steady_clock::now() + bound;
  bool allEnded = true;
  for (auto& player : m_abandonedPlayers) {
    // A thread may enter the library just after a stop, so the stop is repeated until it ends.
    bool ended = player->job->WaitDone(std::chrono::milliseconds(0));
    while (!ended && std::chrono::steady_clock::now() < until) {
      SetState(PlayerStateStop);
      ended = player->job->WaitDone(kStopRetry);
    }
    if (ended) {
      player->thread.join();
    } else {
      player->thread.detach();
      allEnded = false;
    }
  }
  m_abandonedPlayers.clear();
  return allEnded;
}
