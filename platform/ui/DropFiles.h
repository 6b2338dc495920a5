#pragma once
// Files dropped on a window: a window that accepts drops gets WM_DROPFILES with a drop handle
// in wParam. The receiver reads the paths with DragQueryFileW and frees the handle with
// DragFinish; a drop that cannot be delivered is freed by the message layer.
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

struct DropFilesData;
using HDROP = DropFilesData*;

// Lets the window's native window take files dragged from the desktop (text/uri-list with
// file: addresses; other addresses are ignored).
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies file index (cut to size - 1
// characters, NUL-ended) and returns its length without the NUL; a null buffer gives the
// length only. 0 for a bad handle or index.
UINT DragQueryFileW(HDROP drop, UINT index, wchar_t* buffer, UINT size);
void DragFinish(HDROP drop);

// Posts a drop of the paths to the window (the native drop handler uses it; tests too).
bool PostDropFiles(HWND hwnd, const std::vector<std::wstring>& paths);
