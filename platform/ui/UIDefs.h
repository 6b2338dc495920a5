/*
 * Supplies the Windows names and numbers that the UI code is written against, as plain constants
 * and small structs. Messages carry their coordinates and sizes packed into one LPARAM, which the
 * helpers near the end pack and unpack.
 */
#pragma once
// Basic types and message numbers shared by the UI layer and the windows built on it.
#include <cstdint>
#include <string>

#include "platform/messages.h"

using DWORD = uint32_t;
#ifndef TRUE
// GLib defines TRUE and FALSE too, so both are guarded against a second definition.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
using LPCTSTR = const wchar_t*;
using CDuiString = std::wstring;

// The right and bottom edges lie just outside: left 10 and right 30 give a width of 20, covering x
// from 10 to 29.
struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const RECT&) const = default;
};
struct POINT {
  int x = 0, y = 0;
};
struct SIZE {
  int cx = 0, cy = 0;
};

// With the far edges excluded, a point on the border of two adjoining rectangles belongs to only
// one, and an empty rectangle contains no point.
inline bool PtInRect(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
// The window lost the mouse capture it had taken (the pointer grab was broken).
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_DROPFILES = 0x0233;

constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;

// Window styles: kept for the callers' sake; the UI layer reads WS_VISIBLE and WS_POPUP only.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
// This mask has two bits, so a test for the style must compare both of them, not just check for
// nonzero.
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
// Equals WS_POPUP, WS_VISIBLE, WS_CLIPSIBLINGS, WS_CLIPCHILDREN, WS_CAPTION and WS_SYSMENU
// combined.
constexpr DWORD UI_WNDSTYLE_DIALOG = 0x96C80000u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000u;  // never takes the focus (notices)

constexpr DWORD AW_HIDE = 0x00010000u;
constexpr DWORD AW_ACTIVATE = 0x00020000u;
constexpr DWORD AW_BLEND = 0x00080000u;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Each half keeps only its low 16 bits: MAKELPARAM(-5, 10) is 0x000AFFFB. The cast through
// uint16_t stops the sign of lo from spilling into the upper half.
inline LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}
inline int LOWORD(LPARAM l) { return int(uint32_t(l) & 0xFFFF); }
inline int HIWORD(LPARAM l) { return int((uint32_t(l) >> 16) & 0xFFFF); }
// Restores the sign, which coordinates left of or above the origin need: from 0x000AFFFB this
// gives -5, where LOWORD gives 65531.
inline int GET_X_LPARAM(LPARAM l) { return int16_t(uint16_t(uint32_t(l) & 0xFFFF)); }
inline int GET_Y_LPARAM(LPARAM l) { return int16_t(uint16_t((uint32_t(l) >> 16) & 0xFFFF)); }

// Notification type names the controls send.
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_ITEMCLICK L"itemclick"
