#pragma once
// Files dropped on a window: after DragAcceptFiles the window receives WM_DROPFILES with a drop
// handle in wParam; the handler reads the paths and frees the handle with DragFinish (a drop
// that cannot be delivered is freed by the message layer).
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

struct HDROP__;
using HDROP = HDROP__*;

void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF gives the number of files; otherwise the path's length, with the path
// in *path when given (0 for an index past the end).
UINT DragQueryFileW(HDROP drop, UINT index, std::wstring* path);
std::vector<std::wstring> DragQueryFiles(HDROP drop);
void DragFinish(HDROP drop);
// Makes a drop handle as a drop on a window would (tests, and windows that forward drops).
HDROP MakeDropHandle(std::vector<std::wstring> paths);
