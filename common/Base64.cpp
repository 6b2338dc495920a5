/*
 * Converts bytes to Base64 text and back. Both directions collect 24 bits in an integer: three
 * bytes leave as four 6-bit indexes, and four indexes as three bytes. The string forms end in the
 * pointer-and-length functions, which hold the logic.
 */
#include "common/Base64.h"

#include <array>

namespace {

// Used directly (not through g_base64Chars) so encoding works during static initialisation.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Derived from kAlphabet at compile time, so both directions agree; bytes outside the alphabet
// keep -1, the decoder's stop mark.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

const std::string g_base64Chars = kAlphabet;

std::string Base64Encode(const unsigned char* bytes, size_t length) {
  std::string out;
  if (!bytes || length == 0) return out;
  // Rounds up to whole groups: 5 bytes need (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest) {
    // The missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Base64EncodeString(const std::string& text) { return Base64Encode(text); }

std::string Base64Decode(const char* chars, size_t length) {
  std::string out;
  if (!chars) return out;
  out.reserve(length / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    int8_t v = kDecode[static_cast<unsigned char>(chars[i])];
    if (v < 0) break;  // "=", white space or any other character ends the text
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  // Two characters carry 12 bits, so the low 4 are fill: "TQ" is 19 * 64 + 16 = 1232, and 1232 >>
  // 4 is 77, "M". Three carry 18 bits with 2 of fill. A single left-over character holds too few
  // bits for a byte and is dropped.
  if (count == 2) {
    out += static_cast<char>(group >> 4);
  } else if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return out;
}

std::string Base64DecodeString(const std::string& text) {
  return Base64Decode(text.data(), text.size());
}
