/*
 * Checks the MD5 code three ways: known digests through both hex helpers, random data fed to the
 * context in pieces and compared with OpenSSL, and output cut to small buffers. The generator has
 * a fixed seed, so a failing length can be repeated.
 */
#include "common/Md5.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/support/CryptoTestUtil.h"

TEST(Md5, Rfc1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : cases) {
    char out[260];
    Md5HexString(text, out, sizeof out);
    EXPECT_STREQ(out, hex);
    EXPECT_EQ(Md5Hex(text), hex);
  }
}

TEST(Md5, ContextPiecesAndPadBoundariesAgreeWithOpenSsl) {
  std::mt19937 rng(5);
  // One context serves all 201 lengths, so state left over from one round would spoil the next
  // digest.
  MD5_CTX md5;
  // Passes 55 and 56 bytes, where padding starts to need a second block, as well as the block
  // edges at 64, 128 and 192.
  for (size_t length = 0; length <= 200; ++length) {
    std::string data = cryptotest::RandomBytes(rng, length);
    for (size_t pos = 0; pos < length;) {
      // Pieces run from 0 to 69 bytes, so empty updates and pieces longer than a block both occur.
      size_t piece = std::min<size_t>(length - pos, rng() % 70);
      md5.Update(cryptotest::Bytes(data) + pos, piece);
      pos += piece;
    }
    unsigned char digest[16];
    md5.Final(digest);  // also re-initialises for the next round
    ASSERT_EQ(cryptotest::ToHex(digest, 16), cryptotest::OpenSslDigest(EVP_md5(), data)) << length;
  }
}

TEST(Md5, HexStringIsCutToCapacity) {
  char out[20];
  std::memset(out, 'x', sizeof out);
  Md5HexString("abc", out, sizeof out);
  // Twenty bytes hold 19 digits and the terminator.
  EXPECT_STREQ(out, "900150983cd24fb0d69");
  char one[1] = {'x'};
  Md5HexString("abc", one, 1);
  EXPECT_EQ(one[0], '\0');
  Md5HexString("abc", nullptr, 260);  // nothing to write to
}
