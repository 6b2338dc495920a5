#include "engine/AudioEngine.h"

#include "common/AppEnv.h"
#include "common/FileUtil.h"
#include "engine/PlayerThread.h"

CAudioEngine::CAudioEngine(const std::wstring& playerLibraryPath) {
  LoadPlayerLibrary(playerLibraryPath);
}

CAudioEngine::~CAudioEngine() {
  {
    // A library that is not loaded yet is not loaded only to be freed.
    std::lock_guard<std::mutex> hold(m_loadStartLock);
    m_loadSkip = true;
  }
  const bool ended = StopAndJoinPlayers(m_playerCloseWait);
  HMODULE library = PlayerLibrary();  // also ends the loader thread
  // A player that ignores the stop is left running with its library still loaded.
  if (ended && library) FreeLibrary(library);
  // Pieces of split audio never outlive the engine (folders stay).
  DeleteFolderFiles(GetAppDataPath(L"splitAudio"), L"", false);
}

void CAudioEngine::SetMediaPath(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(m_mediaPathLock);
  m_mediaPath = path;
}

std::wstring CAudioEngine::GetMediaPath() const {
  std::lock_guard<std::mutex> hold(m_mediaPathLock);
  return m_mediaPath;
}
