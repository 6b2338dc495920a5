#pragma once
// Image strings of the layouts: a bare path, or attributes in single quotes
// (file='a.png' source='0,0,12,20' corner='2,6,2,6' dest='8,13,24,29' restype='fullpath'
// fade='200'). Blanks around '=' are allowed.
#include <optional>
#include <string>

#include "platform/ui/UIDefs.h"

struct ImageString {
  std::wstring file;
  std::optional<RECT> source;  // part of the image to draw
  std::optional<RECT> dest;    // where inside the control; whole control when absent
  RECT corner;                 // edges kept unstretched (nine-slice)
  bool fullPath = false;       // restype='fullpath': a file of the file system, as given
  int fade = 255;

  bool empty() const { return file.empty(); }
};

// An empty or malformed string yields an empty file name.
ImageString ParseImageString(const std::wstring& text);
// "l,t,r,b" (blanks allowed); false when it does not hold four integers.
bool ParseRect(const std::wstring& text, RECT& out);
