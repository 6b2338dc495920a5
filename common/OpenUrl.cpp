/*
 * Passes an address to the platform's URI opener only after its scheme, remainder and characters
 * pass a check; a refused address is dropped without a result to the caller.
 */
#include "common/OpenUrl.h"

#include <cwctype>

#include "platform/shell.h"
#include "platform/text.h"

namespace {

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool IsWebUrl(const std::wstring& url) {
  std::wstring rest;
  if (StartsWithNoCase(url, L"http://"))
    rest = url.substr(7);
  else if (StartsWithNoCase(url, L"https://"))
    rest = url.substr(8);
  else
    return false;
  if (rest.empty()) return false;
  for (wchar_t c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void OpenUrl(const std::wstring& url, HWND /*owner*/) {
  if (!IsWebUrl(url)) return;
  ShellOpenUri(text::ToUtf8(url));
}
