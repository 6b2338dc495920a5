/*
 * Turns each byte into two digits, high half first: 0x1F becomes "1f".
 */
#include "common/HexText.h"

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so c >> 4 stays within 0 to 15.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
