#pragma once
// The measures and texts of the nickname area and the user panel, apart from any window.
#include <functional>
#include <string>

class CPaintManagerUI;

// The text's width in font 5 of the manager, in 96-DPI pixels; 0 when it cannot be measured.
int TextWidthAt96Dpi(CPaintManagerUI& pm, const std::wstring& text);

// The text when its width (96-DPI pixels) is at most 100; otherwise its first
// n = room / width * length characters (single precision, truncated) and "...".
std::wstring ElideToWidth(const std::wstring& text, int width, float room);

// The width of "LayoutNickname" in 96-DPI pixels for a shortened nickname measuring `measured`
// pixels at the layout scale (per cent; 0 when measuring failed), endMargin included.
int NicknameAreaWidth(int measured, int scale, int endMargin = 22);

// The source rectangle, in "images/frame_btn_login.png", of the sign-in kind's icon.
const wchar_t* LoginTypeIconSource(int loginType);

// The nickname button's markup: the nickname as typed (escaped), then the arrow.
std::wstring NicknameMarkup(const std::wstring& nickName);
