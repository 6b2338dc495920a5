#pragma once
// The store edition's channel-login library, reached through these calls only. While the
// library is not loaded (always, on the ordinary edition) each call yields false, a null text
// or nothing, and the program behaves as the ordinary edition.
class IKQCallback;

// The loaded library, or null.
extern void* g_channelLibrary;

void LoadChannelLibrary(IKQCallback* callback, int parameter);
bool ChannelIsLogin();
bool ChannelLogin();
bool ChannelLogout();
// Texts owned by the library, valid until its next call that changes them; null when missing.
const char* ChannelGetUserId();
const char* ChannelGetUserName();
void ChannelUninit();
