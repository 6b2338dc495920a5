#pragma once
// The program's private window messages (all WM_USER + n), in one list for every window.
#include "platform/messages.h"

// Download and install progress, to the window that started the transfer.
constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 1;
constexpr UINT WM_DOWNLOAD_COMPLETE = WM_USER + 2;
constexpr UINT WM_DOWNLOAD_FAILED = WM_USER + 3;
constexpr UINT WM_INSTALL_FINISHED = WM_USER + 4;
constexpr UINT WM_INSTALL_FAILED = WM_USER + 5;

// To the main window.
constexpr UINT WM_USERINFO_CHANGED = WM_USER + 6;  // wParam 1 signed in, 0 signed out
constexpr UINT WM_USERINFO_CHECKED = WM_USER + 7;  // the account check's result is stored
constexpr UINT WM_TOOLBOX_READY = WM_USER + 11;
constexpr UINT WM_CONVERT_TITLE = WM_USER + 12;
constexpr UINT WM_FILE_CONVERTED = WM_USER + 13;   // wParam ConvertResult*, lParam ConvertMode
constexpr UINT WM_RECORD_COMPLETE = WM_USER + 14;  // wParam the recorder's path text
constexpr UINT WM_MEDIA_DURATION = WM_USER + 17;
constexpr UINT WM_RECORD_FAILED = WM_USER + 18;
constexpr UINT WM_NEW_VERSION = WM_USER + 19;
constexpr UINT WM_SCAN_ANIMATION = WM_USER + 20;
constexpr UINT WM_CONVERT_PROGRESS = WM_USER + 21;  // sent; wParam item code, lParam 1 final
constexpr UINT WM_CONVERT_STARTED = WM_USER + 22;
constexpr UINT WM_CONVERT_FINISHED = WM_USER + 23;
constexpr UINT WM_PLAY_STARTED = WM_USER + 26;
constexpr UINT WM_PLAY_FINISHED = WM_USER + 27;  // wParam the playback's id (CAudioEngine)
constexpr UINT WM_MENU_COMMAND = WM_USER + 121;
