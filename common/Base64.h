#pragma once
// Base64 with the standard alphabet and "=" fill, no line breaks. Decoding is lenient: it stops
// quietly at the first "=" or at any character outside the alphabet (white space included) and
// returns what came before.
#include <cstddef>
#include <string>
#include <string_view>

extern const std::string g_base64Chars;  // "A-Za-z0-9+/"

std::string Base64Encode(const unsigned char* bytes, size_t length);
std::string Base64Encode(std::string_view bytes);
std::string Base64EncodeString(const std::string& text);

// Results are byte strings.
std::string Base64Decode(const char* chars, size_t length);
std::string Base64DecodeString(const std::string& text);
