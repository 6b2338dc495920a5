#pragma once
// Conversions between the program's wide strings and the UTF-8 texts that services and files
// use. Input is read up to its first NUL, so results never hold an embedded NUL; malformed
// UTF-8 becomes U+FFFD.
#include <memory>
#include <string>

std::wstring Utf8ToWide(const char* utf8);
inline std::wstring Utf8ToWide(const std::string& utf8) { return Utf8ToWide(utf8.c_str()); }
std::string WideToUtf8String(const std::wstring& wide);
// A new NUL-terminated UTF-8 array owned by the caller (release with delete[]).
char* WideToUtf8Alloc(const std::wstring& wide);

// UTF-8 to wide and back; malformed sequences come out as U+FFFD.
std::string ReencodeUtf8(const std::string& utf8);
std::wstring Utf8ToWString(const std::string& utf8);
std::string WStringToUtf8(const std::wstring& wide);
// Percent-escaping of the text's UTF-8 form (every byte but letters, digits and "-._~"), and
// its reverse; an empty text when the result would exceed 8192 characters.
std::wstring UrlEscape(const std::wstring& text);
std::wstring UrlUnescape(const std::wstring& text);
