#pragma once
// HMAC-SHA256 (RFC 2104). Usage: SetKey once, Update any number of times, then Final or
// HmacSha256Digest. After every digest the object is ready for the next message under the
// same key; Reset drops a half-absorbed message.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/Sha256.h"

class CHmacSha256 {
 public:
  static constexpr size_t kDigestSize = CSha256::kDigestSize;

  CHmacSha256();
  ~CHmacSha256();
  CHmacSha256(const CHmacSha256&) = default;
  CHmacSha256& operator=(const CHmacSha256&) = default;

  void Reset();
  void SetKey(const uint8_t* key, size_t length);
  void Update(const uint8_t* bytes, size_t length);
  void Final(uint8_t digest[kDigestSize]);

  // The underlying hash over the bytes absorbed so far (inner pad included).
  void Sha256Update(const uint8_t* bytes, size_t length) { m_sha.Update(bytes, length); }
  void Sha256Final(uint8_t digest[kDigestSize]) { m_sha.Final(digest); }
  void Sha256Transform(const uint8_t block[CSha256::kBlockSize]) { m_sha.Transform(block); }
  std::vector<uint8_t> Sha256Digest();

 private:
  void AbsorbInnerPad();

  CSha256 m_sha;  // chaining value, byte count and block buffer
  uint8_t m_pad[CSha256::kBlockSize];
  std::vector<uint8_t> m_key;
};

// The 32-byte result of hasher.Final().
std::vector<uint8_t> HmacSha256Digest(CHmacSha256& hasher);

// One-shot form.
std::vector<uint8_t> HmacSha256(std::string_view key, std::string_view message);
