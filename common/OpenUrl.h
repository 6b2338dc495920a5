#pragma once
#include <string>

#include "platform/messages.h"

// True for an absolute http:// or https:// address without control characters.
bool IsWebUrl(const std::wstring& url);

// Opens a web address in the user's browser. Only http and https addresses are opened;
// anything else is ignored. The owner window is accepted for callers' convenience.
void OpenUrl(const std::wstring& url, HWND owner = nullptr);
