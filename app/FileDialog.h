#pragma once
// The open-file dialog of the audio and video pages.
#include <string>
#include <vector>

#include "platform/messages.h"

// Shows the dialog over the owner with the filter list (description and pattern pairs, each
// NUL-terminated, ending with an empty entry: L"Audio\0*.mp3;*.wav;\0\0"; patterns match
// without regard to case) and lets the user choose several files (with `folders`, folders too).
// Appends each chosen item to `paths` as a full path and returns true; false when the user
// cancels or the dialog cannot be shown, `paths` then unchanged. Any thread.
bool ShowOpenFileDialog(HWND owner, const wchar_t* filter, bool folders,
                        std::vector<std::wstring>& paths);
