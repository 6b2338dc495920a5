/*
 * Wraps OpenSSL's digest, encoding and random functions so that they take and return std::string,
 * which may hold raw bytes, zeros included. Failures of hashing or of the random source throw,
 * while malformed Base64 is reported by a false result. The functions share no state.
 */
#include "backend/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace backend {

// Returns the 32 raw bytes, not hex text. An empty key is accepted and passed as a valid pointer
// with length zero.
std::string HmacSha256(const std::string& key, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  const void* keyData = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (!HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &len))
    throw std::runtime_error("HMAC-SHA256 failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_md5(), nullptr))
    throw std::runtime_error("MD5 failed");
  return HexText(std::string(reinterpret_cast<const char*>(out), len));
}

std::string Base64Encode(const std::string& bytes) {
  // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a terminating zero:
  // 5 bytes need 8 + 1.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(out.data()), n);
}

// On false, bytes keeps its former content.
bool Base64Decode(const std::string& text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  std::vector<unsigned char> out(3 * text.size() / 4 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "TWE=" yields
  // 3 bytes, of which the 2 of "Ma" are kept.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  bytes.assign(reinterpret_cast<char*>(out.data()), n - pad);
  return true;
}

// The time taken does not show where the contents differ; only a difference in length returns
// early.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomDigits(size_t count) {
  std::string result;
  while (result.size() < count) {
    unsigned char byte;
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no random bytes");
    // 250 to 255 are drawn again: the 250 values kept give each digit exactly 25 chances, whereas
    // all 256 would favour 0 to 5.
    if (byte < 250) result += static_cast<char>('0' + byte % 10);
  }
  return result;
}

// The count is in bytes, so the text is twice as long.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  return HexText(raw);
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would give a negative index after the shift. Byte
  // 0xA7 gives "a7".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace backend
