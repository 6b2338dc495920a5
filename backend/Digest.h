#pragma once
// Digests, Base64 and random codes for the back end's checks, all from OpenSSL.
#include <string>

namespace backend {

std::string HmacSha256(const std::string& key, const std::string& text);  // raw 32 bytes
std::string Md5Hex(const std::string& bytes);  // 32 lower-case hex digits
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string& bytes);
bool ConstantTimeEquals(const std::string& a, const std::string& b);
std::string RandomDigits(size_t count);
std::string RandomHex(size_t bytes);
std::string HexText(const std::string& bytes);  // two lower-case hex digits a byte

}  // namespace backend
