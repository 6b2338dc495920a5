#pragma once
// The main window's calls into the store edition's channel-login library, as replaceable
// functions (tests put their own). The default ones go through online/ChannelLibrary.h.
#include <functional>
#include <string>

class IKQCallback;

struct ChannelCalls {
  std::function<bool()> isLoaded;
  std::function<bool()> login;
  std::function<bool()> logout;
  // The store's user id and name as wide text (empty when the library gives none).
  std::function<std::wstring()> userId;
  std::function<std::wstring()> userName;
  // Loads the library (once per process) and initialises it with the callback.
  std::function<void(IKQCallback*)> load;
  std::function<bool()> isLogin;
  std::function<void()> uninit;
};

ChannelCalls DefaultChannelCalls();
