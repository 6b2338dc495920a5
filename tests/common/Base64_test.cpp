/*
 * Checks Base64 encoding against the standard vectors and by round trips, then pins down how
 * lenient the decoder is: it reports no error but returns the bytes decoded before the point where
 * it stopped.
 */
#include "common/Base64.h"

#include <gtest/gtest.h>

#include "common/support/CryptoTestUtil.h"

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(std::string_view(plain)), encoded);
    EXPECT_EQ(Base64EncodeString(plain), encoded);
    EXPECT_EQ(Base64DecodeString(encoded), plain);
  }
  EXPECT_EQ(g_base64Chars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::mt19937 rng(1);
  for (size_t length = 0; length < 70; ++length) {
    std::string bytes = cryptotest::RandomBytes(rng, length);
    std::string encoded = Base64Encode(bytes);
    // Each started group of three bytes gives four characters, pad included: 4 bytes give (4 + 2)
    // / 3 * 4 = 8.
    EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(encoded.data(), encoded.size()), bytes);
  }
}

// Decoding stops quietly at "=", white space or any foreign character, and at the given length.
TEST(Base64, DecodeStops) {
  EXPECT_EQ(Base64DecodeString("Zm9vYmFy\nZm9v"), "foobar");
  EXPECT_EQ(Base64DecodeString("Zm9v YmFy"), "foo");
  EXPECT_EQ(Base64DecodeString("Zg==Zm9v"), "f");
  EXPECT_EQ(Base64DecodeString("Zm9v*"), "foo");
  // A fifth character carries only 6 bits, less than a byte.
  EXPECT_EQ(Base64DecodeString("Zm9vY"), "foo");  // one leftover character gives nothing
  // A missing pad is accepted: the last three characters carry 18 bits, enough for two bytes.
  EXPECT_EQ(Base64DecodeString("Zm9vYmE"), "fooba");
  EXPECT_EQ(Base64Decode("Zm9vYmFy", 4), "foo");
  // The explicit length 9 keeps the zero byte inside the string; without it the string would end
  // there and the case would test nothing.
  EXPECT_EQ(Base64DecodeString(std::string("Zm9v\0YmFy", 9)), "foo");
  // The characters of the URL-safe alphabet count as foreign.
  EXPECT_EQ(Base64DecodeString("-_-_"), "");
  // A null pointer gives an empty result even with a nonzero length.
  EXPECT_EQ(Base64Decode(nullptr, 5), "");
}
