#include "app/ChannelCalls.h"

#include "common/CurlHttp.h"
#include "online/ChannelLibrary.h"

namespace {

// A text of the library in the ANSI code page; null reads as empty.
std::wstring LibraryText(const char* text) {
  return text ? Utf8ToStdWString(AnsiToUtf8(text)) : L"";
}

}  // namespace

ChannelCalls DefaultChannelCalls() {
  ChannelCalls calls;
  calls.load = [](IKQCallback* callback) { LoadChannelLibrary(callback, 0); };
  calls.isLoaded = [] { return g_channelLibrary != nullptr; };
  calls.isLogin = [] { return ChannelIsLogin(); };
  calls.uninit = [] { ChannelUninit(); };
  calls.login = [] { return ChannelLogin(); };
  calls.logout = [] { return ChannelLogout(); };
  calls.userId = [] { return LibraryText(ChannelGetUserId()); };
  calls.userName = [] { return LibraryText(ChannelGetUserName()); };
  return calls;
}
