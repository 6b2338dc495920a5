#pragma once
// The desktop's clipboard (UI thread only).
#include <string>

// Offers the text on the clipboard; the clipboard keeps it (through a clipboard manager when
// one runs) after the program ends. False when there is no display or the clipboard refused.
bool SetClipboardText(const std::wstring& text);

// Reads the clipboard's text, waiting for its owner (pumps the main loop). False when the
// clipboard holds no text.
bool GetClipboardText(std::wstring& out);
