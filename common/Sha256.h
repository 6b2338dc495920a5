#pragma once
// SHA-256 (FIPS 180-4). Reset, absorb any number of times, finish; the object returns to its
// initial state after every digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class CSha256 {
 public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;

  CSha256() { Reset(); }
  void Reset();
  void Update(const uint8_t* bytes, size_t length);
  void Final(uint8_t digest[kDigestSize]);
  void Transform(const uint8_t block[kBlockSize]);

 private:
  uint32_t m_state[8];
  uint32_t m_lengthLow;   // message length in bytes, low word
  uint32_t m_lengthHigh;  // and high word
  uint8_t m_buffer[kBlockSize];
};

std::array<uint8_t, CSha256::kDigestSize> Sha256(std::string_view bytes);
