// The calls into the channel-login library while no library is bound: every one yields the
// value of a missing library.
#include "online/ChannelLibrary.h"

void* g_channelLibrary = nullptr;

void LoadChannelLibrary(IKQCallback*, int) {}
bool ChannelIsLogin() { return false; }
bool ChannelLogin() { return false; }
bool ChannelLogout() { return false; }
const char* ChannelGetUserId() { return nullptr; }
const char* ChannelGetUserName() { return nullptr; }
void ChannelUninit() {}
