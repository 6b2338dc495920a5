#pragma once
// Unicode conversions between UTF-8, UTF-16LE bytes and wide strings (UTF-32 here).
// Invalid input never throws: each bad sequence becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// File names are bytes, not always UTF-8. A path's bytes as a wide string: what decodes as UTF-8
// does, and each byte that does not becomes a lone surrogate U+DC80-U+DCFF, so ToPathBytes gives
// the very same bytes back. Every path handed to the file system goes through this pair; text
// for the user (ToUtf8) shows such a byte as U+FFFD.
std::wstring FromPathBytes(std::string_view bytes);
std::string ToPathBytes(std::wstring_view path);

// UTF-16 little-endian bytes, without a byte-order mark.
std::string ToUtf16LE(std::wstring_view wide);
std::wstring FromUtf16LE(std::string_view bytes);

// UTF-16 code units (for formats that count 16-bit units).
std::u16string ToUtf16(std::wstring_view wide);
std::wstring FromUtf16(std::u16string_view units);

}  // namespace text
