/*
 * Computes HMAC-SHA256 over one running SHA-256 that begins with the key's inner pad. SetKey and
 * Reset bring it to that state, Update feeds the message, and Final combines the outer pad with
 * the inner digest and calls Reset. Until SetKey is called the key is empty.
 */
#include "common/HmacSha256.h"

#include <algorithm>
#include <cstring>

CHmacSha256::CHmacSha256() { Reset(); }

CHmacSha256::~CHmacSha256() {
  std::fill(m_key.begin(), m_key.end(), 0);
  std::memset(m_pad, 0, sizeof m_pad);
}

void CHmacSha256::AbsorbInnerPad() {
  std::memset(m_pad, 0x36, sizeof m_pad);
  // Pad bytes beyond the key keep 0x36, which equals a key filled up with zeros. SetKey keeps
  // m_key within one block.
  for (size_t i = 0; i < m_key.size(); ++i) m_pad[i] ^= m_key[i];
  m_sha.Update(m_pad, sizeof m_pad);
}

void CHmacSha256::Reset() {
  m_sha.Reset();
  AbsorbInnerPad();
}

void CHmacSha256::SetKey(const uint8_t* key, size_t length) {
  // Overwrites the old key before the vector's buffer can be replaced.
  std::fill(m_key.begin(), m_key.end(), 0);
  if (!key) length = 0;
  // A longer key is replaced by its digest; one of exactly a block is used as it stands.
  if (length > CSha256::kBlockSize) {
    // A separate hasher, so the state of this object never mixes into the key.
    CSha256 keyHash;
    keyHash.Update(key, length);
    m_key.resize(kDigestSize);
    keyHash.Final(m_key.data());
  } else {
    m_key.assign(key, key + length);
  }
  Reset();
}

void CHmacSha256::Update(const uint8_t* bytes, size_t length) { m_sha.Update(bytes, length); }

void CHmacSha256::Final(uint8_t digest[kDigestSize]) {
  uint8_t inner[kDigestSize];
  m_sha.Final(inner);
  std::memset(m_pad, 0x5C, sizeof m_pad);
  for (size_t i = 0; i < m_key.size(); ++i) m_pad[i] ^= m_key[i];
  m_sha.Update(m_pad, sizeof m_pad);
  m_sha.Update(inner, sizeof inner);
  m_sha.Final(digest);
  Reset();
}

// Unlike Final, this doesn't absorb the inner pad again: call Reset before the next HMAC message.
std::vector<uint8_t> CHmacSha256::Sha256Digest() {
  std::vector<uint8_t> digest(kDigestSize);
  m_sha.Final(digest.data());
  return digest;
}

std::vector<uint8_t> HmacSha256Digest(CHmacSha256& hasher) {
  std::vector<uint8_t> digest(CHmacSha256::kDigestSize);
  hasher.Final(digest.data());
  return digest;
}

std::vector<uint8_t> HmacSha256(std::string_view key, std::string_view message) {
  CHmacSha256 hmac;
  hmac.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  hmac.Update(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  return HmacSha256Digest(hmac);
}
