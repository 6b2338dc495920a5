#pragma once
// The main window's calls into the store edition's channel-login library, as replaceable
// functions (tests put their own). The default ones go through online/ChannelLibrary.h.
#include <functional>
#include <string>

struct ChannelCalls {
  std::function<bool()> isLoaded;
  std::function<bool()> login;
  std::function<bool()> logout;
  // The store's user id and name as wide text (empty when the library gives none).
  std::function<std::wstring()> userId;
  std::function<std::wstring()> userName;
};

ChannelCalls DefaultChannelCalls();
