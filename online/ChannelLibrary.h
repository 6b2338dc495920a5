#pragma once
// The store edition's channel-login library ("libKQ.so" beside the program), loaded at run time
// and reached through these calls, which look the export up by name at each call. A missing
// library or export is no error: the call yields false, a null text or nothing.
#include "kq/KQ.h"
#include "platform/library.h"

extern HMODULE g_channelLibrary;  // null until loaded; never freed

// Loads the library from the program folder (once per process); calls KQ_Init only with a
// callback.
void LoadChannelLibrary(IKQCallback* callback, int param);
bool ChannelIsLogin();
bool ChannelLogin();
bool ChannelLogout();
// Texts owned by the library: copy them at once. Null when the library or export is missing.
const char* ChannelGetUserId();
const char* ChannelGetUserName();
void ChannelUninit();
