/*
 * Checks the project's SHA-256 and HMAC-SHA256 in two ways: against published vectors, and against
 * OpenSSL on pseudo-random data of many lengths. The generators have fixed seeds, so a failing
 * length or key size comes back on the next run. The comparison tests keep one object alive
 * through their loops, so state left over from an earlier digest or key shows up as a mismatch.
 */
#include "common/HmacSha256.h"

#include <gtest/gtest.h>

#include "common/support/CryptoTestUtil.h"

using namespace cryptotest;

TEST(Sha256, Fips180Vectors) {
  EXPECT_EQ(ToHex(Sha256("").data(), 32),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ToHex(Sha256("abc").data(), 32),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").data(), 32),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Lengths around the 55/56/64-byte pad boundaries, absorbed in pieces; the object resets itself.
TEST(Sha256, PadBoundariesAndPiecesAgreeWithOpenSsl) {
  std::mt19937 rng(3);
  // This one object serves all 201 lengths, so a Final that left state behind would spoil the next
  // digest.
  CSha256 sha;
  for (size_t length = 0; length <= 200; ++length) {
    std::string data = RandomBytes(rng, length);
    for (size_t pos = 0; pos < length;) {
      // A piece is 0 to 69 bytes long, so some updates are empty and others run across a 64-byte
      // block.
      size_t piece = std::min<size_t>(length - pos, rng() % 70);
      sha.Update(Bytes(data) + pos, piece);
      pos += piece;
    }
    uint8_t digest[32];
    sha.Final(digest);
    ASSERT_EQ(ToHex(digest, 32), OpenSslDigest(EVP_sha256(), data)) << length;
  }
}

TEST(HmacSha256, Rfc4231Vectors) {
  // At 131 bytes the key is longer than the 64-byte block, so HMAC must replace it with its own
  // hash.
  const std::string longKey(131, '\xaa');
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {longKey,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // The calling order of the signing code: construct, Reset, SetKey, Update, digest.
    CHmacSha256 hmac;
    hmac.Reset();
    hmac.SetKey(Bytes(c.key), c.key.size());
    hmac.Update(Bytes(c.data), c.data.size());
    std::string mac = ToHex(HmacSha256Digest(hmac));
    // The truncation vector lists only 32 hex digits, or 16 bytes, so the computed value is cut to
    // the length of the expected one; the others compare all 64 digits.
    EXPECT_EQ(mac.substr(0, std::string(c.mac).size()), c.mac);
  }
}

// Keys of 64 bytes are used as they are, 65 bytes are hashed first; SetKey on a used object and
// a second message on the same object still give the RFC result.
TEST(HmacSha256, KeySizesAndReuseAgreeWithOpenSsl) {
  std::mt19937 rng(9);
  CHmacSha256 hmac;
  hmac.Update(Bytes("stale bytes"), 11);  // state the next SetKey must not depend on
  for (size_t keyLength : {0u, 1u, 32u, 63u, 64u, 65u, 131u, 200u}) {
    std::string key = RandomBytes(rng, keyLength);
    hmac.SetKey(Bytes(key), key.size());
    // SetKey is not repeated for the second message, so taking a digest has to bring the object
    // back to its keyed start.
    for (int message = 0; message < 2; ++message) {
      std::string data = RandomBytes(rng, rng() % 150);
      hmac.Update(Bytes(data), data.size());
      EXPECT_EQ(ToHex(HmacSha256Digest(hmac)), OpenSslHmacSha256(key, data)) << keyLength;
    }
    EXPECT_EQ(ToHex(HmacSha256(key, "abc")), OpenSslHmacSha256(key, "abc"));
  }
}
