/*
 * Carries raw bytes in std::string and turns them into lower-case hex for comparison. The digest
 * and HMAC helpers return hex, while the cipher helper returns raw bytes, which a test passes
 * through ToHex if it wants text. Nothing here keeps state between calls.
 */
#pragma once
// Hex helpers and OpenSSL reference computations for the digest and cipher tests.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cryptotest {

inline std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit is dropped, so "abc" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

inline std::string ToHex(const void* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  // Bytes are read as unsigned so that the shift below yields an index from 0 to 15; 0xAF gives
  // 'a' and then 'f'.
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}
inline std::string ToHex(std::string_view bytes) { return ToHex(bytes.data(), bytes.size()); }
inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

// The pointer borrows the view's memory and is valid only as long as that memory is.
inline const uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

inline std::string RandomBytes(std::mt19937& rng, size_t length) {
  std::string s(length, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// mode: 1 ECB, 2 CBC, 3 OFB, 4 CFB128; padded applies to ECB and CBC.
inline const EVP_CIPHER* OpenSslCipher(int mode, size_t keyLength) {
  const EVP_CIPHER* table[4][3] = {
      {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()},
      {EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()},
      {EVP_aes_128_ofb(), EVP_aes_192_ofb(), EVP_aes_256_ofb()},
      {EVP_aes_128_cfb128(), EVP_aes_192_cfb128(), EVP_aes_256_cfb128()}};
  // Mode 2 with a 32-byte key picks table[1][2], AES-256-CBC. Mode must be 1 to 4 and the key 16,
  // 24 or 32 bytes long, as neither is checked here.
  return table[mode - 1][(keyLength - 16) / 8];
}

inline std::string OpenSslAes(bool encrypt, int mode, bool padded, std::string_view key,
                              std::string_view iv, std::string_view data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, OpenSslCipher(mode, key.size()), nullptr, Bytes(key),
                    mode == 1 ? nullptr : Bytes(iv), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, padded ? 1 : 0);
  // Padding can add up to one 16-byte block, so the output may outgrow the input; the surplus is
  // cut off below.
  std::string out(data.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &n1, Bytes(data),
                             static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<uint8_t*>(out.data()) + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Reached for unpadded ECB or CBC data that is not a multiple of 16 bytes, or for bad padding
  // when decrypting. The context is freed first, so the throw does not leak it.
  if (!ok) throw std::runtime_error("OpenSSL cipher failed");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

inline std::string OpenSslDigest(const EVP_MD* md, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  return ToHex(digest, length);
}

inline std::string OpenSslHmacSha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(), digest,
       &length);
  return ToHex(digest, length);
}

}  // namespace cryptotest
