/*
 * Converts between wide and UTF-8 strings through the platform's text functions, and
 * percent-escapes URL text. Some conversions stop at the first NUL, as a C string does, while
 * others pass on the whole string. Both URL functions work on UTF-8 bytes, not on wide characters.
 */
#include "common/TextUtil.h"

#include <cstring>

#include "platform/text.h"

namespace {

// Results must be shorter than this, so 8191 characters is the longest one returned.
constexpr size_t kUrlBufferChars = 8192;

std::wstring UpToNul(const std::wstring& wide) { return wide.substr(0, wide.find(L'\0')); }

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::wstring Utf8ToWide(const char* utf8) {
  if (!utf8) return {};
  return text::FromUtf8(std::string_view(utf8, std::strlen(utf8)));
}

std::string WideToUtf8String(const std::wstring& wide) { return text::ToUtf8(UpToNul(wide)); }

char* WideToUtf8Alloc(const std::wstring& wide) {
  const std::string utf8 = WideToUtf8String(wide);
  // The trailing () zeroes the array, which makes its extra last byte the terminator.
  char* out = new char[utf8.size() + 1]();
  std::memcpy(out, utf8.data(), utf8.size());
  return out;
}

std::string ReencodeUtf8(const std::string& utf8) { return text::ToUtf8(text::FromUtf8(utf8)); }

std::wstring Utf8ToWString(const std::string& utf8) { return text::FromUtf8(utf8); }

std::string WStringToUtf8(const std::wstring& wide) { return text::ToUtf8(wide); }

std::wstring UrlEscape(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up. U+00E9 is the bytes C3
  // A9 and becomes "%C3%A9".
  for (unsigned char c : text::ToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return out.size() < kUrlBufferChars ? out : std::wstring();
}

std::wstring UrlUnescape(const std::wstring& text) {
  std::string bytes;
  const std::string utf8 = text::ToUtf8(text);
  for (size_t i = 0; i < utf8.size(); ++i) {
    // A "%" without two hex digits after it is copied unchanged; "%41" gives 4 * 16 + 1 = 65, "A".
    if (utf8[i] == '%' && i + 2 < utf8.size() && HexValue(utf8[i + 1]) >= 0 &&
        HexValue(utf8[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2]));
      i += 2;
    } else {
      bytes += utf8[i];
    }
  }
  // Decoding waits for all the bytes, since one character can span several escapes.
  std::wstring out = text::FromUtf8(bytes);
  return out.size() < kUrlBufferChars ? out : std::wstring();
}
