// The engine as the program builds it, with the player library from its tools folder.
#include "common/AppEnv.h"
#include "engine/AudioEngine.h"

CAudioEngine::CAudioEngine()
    : CAudioEngine(PathJoin(PathJoin(g_programFolder, L"tools"), L"libformatconvert.so")) {}
