#pragma once
// The scramble of the language data streams: every 32-bit little-endian word that ends before
// the last byte is XOR-ed with a 16-bit key (so the first UTF-16 unit of each such word changes,
// the second does not). Applying it twice restores the bytes. Shared by the reader and the packer.
#include <cstddef>
#include <cstdint>

inline int ScrambleLangWords(uint8_t* bytes, size_t count, uint16_t key) {
  int changed = 0;
  for (size_t i = 0; 4 * i + 4 < count; ++i) {
    bytes[4 * i] ^= static_cast<uint8_t>(key & 0xFF);
    bytes[4 * i + 1] ^= static_cast<uint8_t>(key >> 8);
    ++changed;
  }
  return changed;
}
