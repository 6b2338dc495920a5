#pragma once
// The system message box: a plain native dialog that needs no skin (start-up errors, the
// crash message). Runs on the UI thread whatever thread asks; without a screen the text goes
// to standard error and IDOK is returned.
#include <string>

#include "platform/ui/UIDefs.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
