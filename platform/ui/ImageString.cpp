/*
 * Turns an image string into a file name with optional rectangles and a fade, scanning forward
 * once. ParseImageString treats text without both '=' and a single quote as a bare path; otherwise
 * it reads key='value' pairs and hands the rectangle values to ParseRect. A rectangle that does
 * not parse is skipped, and the rest of the string still counts.
 */
#include "platform/ui/ImageString.h"

#include <algorithm>
#include <cwctype>

bool ParseRect(const std::wstring& text, RECT& out) {
  int v[4];
  size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    while (i < text.size() && iswspace(text[i])) ++i;
    bool neg = i < text.size() && text[i] == L'-';
    if (neg) ++i;
    if (i >= text.size() || !iswdigit(text[i])) return false;
    long long x = 0;
    while (i < text.size() && iswdigit(text[i])) {
      x = x * 10 + (text[i++] - L'0');
      // Checked after each digit, so x cannot overflow however long the number is; 1000000 itself
      // still passes.
      if (x > 1000000) return false;
    }
    v[n] = int(neg ? -x : x);
    while (i < text.size() && iswspace(text[i])) ++i;
    if (n < 3) {
      if (i >= text.size() || text[i] != L',') return false;
      ++i;
    }
  }
  // Trailing text fails the parse, so "1,2,3,4,5" is refused. out is written only after this
  // check.
  if (i != text.size()) return false;
  out = RECT{v[0], v[1], v[2], v[3]};
  return true;
}

ImageString ParseImageString(const std::wstring& text) {
  ImageString img;
  if (text.find(L'=') == std::wstring::npos || text.find(L'\'') == std::wstring::npos) {
    size_t b = text.find_first_not_of(L" \t");
    size_t e = text.find_last_not_of(L" \t");
    if (b != std::wstring::npos) img.file = text.substr(b, e - b + 1);
    return img;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && iswspace(text[i])) ++i;
    size_t keyStart = i;
    while (i < text.size() && text[i] != L'=' && !iswspace(text[i])) ++i;
    std::wstring key = text.substr(keyStart, i - keyStart);
    while (i < text.size() && iswspace(text[i])) ++i;
    // Text that stops fitting the pattern ends the loop, and the attributes read so far are kept.
    // Trailing blanks end here too.
    if (i >= text.size() || text[i] != L'=') break;
    ++i;
    while (i < text.size() && iswspace(text[i])) ++i;
    if (i >= text.size() || text[i] != L'\'') break;
    size_t valueEnd = text.find(L'\'', i + 1);
    if (valueEnd == std::wstring::npos) return ImageString{};  // unterminated: reject whole string
    std::wstring value = text.substr(i + 1, valueEnd - i - 1);
    i = valueEnd + 1;
    RECT rc;
    if (key == L"file") {
      img.file = value;
    } else if (key == L"source") {
      if (ParseRect(value, rc)) img.source = rc;
    } else if (key == L"dest") {
      if (ParseRect(value, rc)) img.dest = rc;
    } else if (key == L"corner") {
      if (ParseRect(value, rc)) img.corner = rc;
    } else if (key == L"restype") {
      img.fullPath = value == L"fullpath";
    } else if (key == L"fade") {
      // Text without a leading number gives 0, and 300 becomes 255.
      img.fade = std::clamp(int(wcstol(value.c_str(), nullptr, 10)), 0, 255);
    }
  }
  return img;
}
