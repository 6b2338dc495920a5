/*
 * Checks an AES implementation against published vectors and against OpenSSL, through its raw
 * block calls, its streaming context and its one-shot ECB helpers. A streaming context is driven
 * in a fixed order: AesContextInit, a key setup, the encrypt or decrypt init, updates, then one
 * final call; RunOwn wraps that sequence for the tests that only care about the result. Output
 * lengths use one in-out argument, holding the room in the buffer on entry and the bytes written
 * on return, so it is usually reloaded between calls. Random data comes from fixed seeds, which
 * makes a failing case repeatable.
 */
#include "common/Aes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/support/CryptoTestUtil.h"

using namespace cryptotest;

namespace {

// Carries the first failing code together with the output gathered before it, so bytes is complete
// only when rc is AES_OK.
struct Result {
  int rc = AES_OK;
  std::string bytes;
};

// Runs a whole stream through the context, in chunks of random sizes when rng is given.
Result RunOwn(bool encrypt, int mode, int padMode, std::string_view key, std::string_view iv,
              std::string_view data, std::mt19937* rng = nullptr) {
  AesContext ctx{};
  // ECB callers pass an empty iv, which becomes a null pointer here; the other modes need 16
  // bytes.
  AesContextInit(mode, padMode, iv.empty() ? nullptr : Bytes(iv), &ctx);
  Result r;
  // OFB and CFB decrypt by running the forward cipher and XORing its output with the data, so they
  // need the encryption schedule in both directions. Only ECB and CBC use the inverse cipher and
  // its own schedule.
  bool decryptSchedule = !encrypt && (mode == AES_MODE_ECB || mode == AES_MODE_CBC);
  r.rc = decryptSchedule ? AesSetDecryptKey(Bytes(key), key.size(), &ctx)
                         : AesSetEncryptKey(Bytes(key), key.size(), &ctx);
  if (r.rc) return r;
  encrypt ? AesEncryptInit(&ctx) : AesDecryptInit(&ctx);
  size_t pos = 0;
  while (pos < data.size()) {
    // The random size runs from 0 to 39, cut to what is left. A draw of 0 makes an empty update
    // and leaves pos where it is, so the loop simply draws again. Sizes above 16 make one call
    // cross several block boundaries.
    size_t chunk = rng ? std::min<size_t>(data.size() - pos, (*rng)() % 40) : data.size();
    // Without rng the whole stream goes through in a single update, so this buffer bounds the data
    // a caller may pass. The longest stream here is 100 bytes padded to 112, which fits.
    uint8_t out[160];
    size_t outLength = sizeof out;
    r.rc = encrypt ? AesEncryptUpdate(&ctx, Bytes(data) + pos, chunk, out, &outLength)
                   : AesDecryptUpdate(&ctx, Bytes(data) + pos, chunk, out, &outLength);
    if (r.rc) return r;
    r.bytes.append(reinterpret_cast<char*>(out), outLength);
    pos += chunk;
  }
  // The final call writes at most one block. For empty data the loop above never runs, so the
  // whole output comes from here: 16 bytes of pad when encrypting a block mode with PKCS7,
  // otherwise nothing.
  uint8_t out[16];
  size_t outLength = sizeof out;
  r.rc = encrypt ? AesEncryptFinal(&ctx, out, &outLength) : AesDecryptFinal(&ctx, out, &outLength);
  if (r.rc == AES_OK) r.bytes.append(reinterpret_cast<char*>(out), outLength);
  return r;
}

const std::string kIv = FromHex("000102030405060708090a0b0c0d0e0f");

}  // namespace

// Exercises the single-block functions directly on the key schedule, with no mode, IV or pad
// involved, once for each of the three AES key sizes.
TEST(Aes, Fips197BlockVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::string plain = FromHex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string key = FromHex(c.key);
    AesContext ctx{};
    ASSERT_EQ(AesSetEncryptKey(Bytes(key), key.size(), &ctx), AES_OK);
    uint8_t block[16];
    // The block functions work in place, so the plaintext is copied into a scratch block that then
    // holds the ciphertext.
    std::memcpy(block, plain.data(), 16);
    AesEncryptBlock(&ctx.schedule, block);
    EXPECT_EQ(ToHex(block, 16), c.cipher);
    // The same context is rekeyed for decryption. The block still holds the ciphertext from the
    // step above, so getting the plaintext back proves that the two schedules are inverse to each
    // other.
    ASSERT_EQ(AesSetDecryptKey(Bytes(key), key.size(), &ctx), AES_OK);
    AesDecryptBlock(&ctx.schedule, block);
    EXPECT_EQ(ToHex(block, 16), ToHex(plain));
  }
}

TEST(Aes, Sp80038aModeVectors) {
  // Four whole blocks, 64 bytes, so AES_PAD_NONE works for the block modes too.
  const std::string plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const char* key128 = "2b7e151628aed2a6abf7158809cf4f3c";
  const char* key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
  const char* key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  // For one key the OFB and CFB rows begin with the same 16 bytes, because both modes XOR the
  // first block with the encrypted IV. They part from the second block on, where OFB feeds back
  // the keystream and CFB feeds back the ciphertext.
  struct Case {
    const char* key;
    int mode;
    const char* cipher;
  } cases[] = {
      {key128, AES_MODE_ECB,
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
      {key128, AES_MODE_CBC,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {key128, AES_MODE_OFB,
       "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
       "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
      {key128, AES_MODE_CFB,
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
       "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
      {key192, AES_MODE_ECB,
       "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
       "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
      {key192, AES_MODE_CBC,
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {key192, AES_MODE_OFB,
       "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
       "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
      {key192, AES_MODE_CFB,
       "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
       "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
      {key256, AES_MODE_ECB,
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
       "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
      {key256, AES_MODE_CBC,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
      {key256, AES_MODE_OFB,
       "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
       "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
      {key256, AES_MODE_CFB,
       "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
       "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " mode " << c.mode);
    const std::string key = FromHex(c.key);
    // The IV is passed in every mode, ECB included, so the ECB rows also show that it has no
    // effect there.
    Result enc = RunOwn(true, c.mode, AES_PAD_NONE, key, kIv, plain);
    ASSERT_EQ(enc.rc, AES_OK);
    EXPECT_EQ(ToHex(enc.bytes), c.cipher);
    Result dec = RunOwn(false, c.mode, AES_PAD_NONE, key, kIv, FromHex(c.cipher));
    ASSERT_EQ(dec.rc, AES_OK);
    EXPECT_EQ(dec.bytes, plain);
  }
}

// Every mode, key size and pad mode against OpenSSL, whole and in random chunks, both ways.
TEST(Aes, RandomLengthsAgreeWithOpenSsl) {
  std::mt19937 rng(4242);
  // Walks the modes as consecutive integers, so ECB must stay the lowest mode value and CFB the
  // highest for a new mode to be covered.
  for (int mode = AES_MODE_ECB; mode <= AES_MODE_CFB; ++mode)
    for (size_t keyLength : {16u, 24u, 32u})
      for (int padMode : {AES_PAD_NONE, AES_PAD_PKCS7})
        for (size_t length = 0; length <= 100; ++length) {
          bool blockMode = mode == AES_MODE_ECB || mode == AES_MODE_CBC;
          // Unpadded block modes cannot finish a partial block: length 17 would end in
          // AES_ERR_PENDING, while 0, 16 and 32 are valid and stay in the test.
          if (blockMode && padMode == AES_PAD_NONE && length % 16) continue;
          SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << keyLength << " pad "
                                          << padMode << " length " << length);
          std::string key = RandomBytes(rng, keyLength), iv = RandomBytes(rng, 16);
          std::string plain = RandomBytes(rng, length);
          // OpenSSL is asked to pad only in block modes. In OFB and CFB the context must ignore
          // PKCS7, so the expected ciphertext is as long as the plaintext.
          std::string expected =
              OpenSslAes(true, mode, blockMode && padMode == AES_PAD_PKCS7, key, iv, plain);
          Result whole = RunOwn(true, mode, padMode, key, iv, plain);
          ASSERT_EQ(whole.rc, AES_OK);
          ASSERT_EQ(ToHex(whole.bytes), ToHex(expected));
          // Chunk sizes are drawn from the same generator as the keys and data. Adding or removing
          // a draw anywhere therefore changes the later cases too.
          Result chunked = RunOwn(true, mode, padMode, key, iv, plain, &rng);
          ASSERT_EQ(chunked.rc, AES_OK);
          ASSERT_EQ(ToHex(chunked.bytes), ToHex(expected));
          // Decrypts OpenSSL's ciphertext rather than our own, so an error made the same way in
          // both of our directions cannot cancel out.
          Result back = RunOwn(false, mode, padMode, key, iv, expected, &rng);
          ASSERT_EQ(back.rc, AES_OK);
          ASSERT_EQ(ToHex(back.bytes), ToHex(plain));
        }
}

TEST(Aes, EcbPkcs7OutputLengthsAndInverse) {
  std::mt19937 rng(7);
  const std::string key = RandomBytes(rng, 16);
  // The lengths sit on both sides of the block boundaries, where the pad size jumps, plus the
  // empty input and one long one.
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    SCOPED_TRACE(length);
    std::string plain = RandomBytes(rng, length);
    uint8_t* out = nullptr;
    size_t outLength = 0;
    ASSERT_EQ(AesEncryptEcbPkcs7(Bytes(plain), plain.size(), &out, &outLength, Bytes(key)), 0);
    // PKCS7 adds at least one byte, so a full last block gains a whole block of pad: 15 gives 16,
    // 16 gives 32 and 1000 gives 1008.
    EXPECT_EQ(outLength, (length / 16 + 1) * 16);
    std::string cipher(reinterpret_cast<char*>(out), outLength);
    // The pointer form hands over a heap buffer that the caller releases with std::free. It is
    // copied into a string first because out is reused for the decryption below.
    std::free(out);
    EXPECT_EQ(ToHex(cipher), ToHex(OpenSslAes(true, AES_MODE_ECB, true, key, "", plain)));

    ASSERT_EQ(AesDecryptEcbPkcs7(Bytes(cipher), cipher.size(), &out, &outLength, Bytes(key)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), plain);
    std::free(out);
    // The string overloads must agree with the pointer form. They report failure through a result
    // that tests false, as the checks after the loop use.
    EXPECT_EQ(AesDecryptEcbPkcs7(cipher, key), plain);
    EXPECT_EQ(AesEncryptEcbPkcs7(plain, key), cipher);
  }
  uint8_t* out = nullptr;
  size_t outLength = 0;
  // A null key is refused with -1 before any buffer is handed out, so there is nothing to free.
  EXPECT_EQ(AesEncryptEcbPkcs7(Bytes("abc"), 3, &out, &outLength, nullptr), -1);
  EXPECT_EQ(out, nullptr);
  // The string overload knows the key length and refuses 9 bytes; the pointer form takes no length
  // and relies on the caller.
  EXPECT_FALSE(AesEncryptEcbPkcs7("abc", "short key"));
  // A cipher text that is not a whole number of blocks, or with a broken pad.
  EXPECT_FALSE(AesDecryptEcbPkcs7(std::string(20, 'x'), key));
  // The broken pad comes from decrypting with the wrong key, which scrambles the last block. The
  // outcome is repeatable because both keys are fixed.
  EXPECT_FALSE(AesDecryptEcbPkcs7(*AesEncryptEcbPkcs7("abc", key), std::string(16, 'k')));
}

TEST(Aes, ChunkedEcbUpdatesKeepTheTailPending) {
  const std::string key(16, 'k'), data(20, 'd');
  AesContext ctx{};
  AesContextInit(AES_MODE_ECB, AES_PAD_PKCS7, nullptr, &ctx);
  ASSERT_EQ(AesSetEncryptKey(Bytes(key), 16, &ctx), AES_OK);
  AesEncryptInit(&ctx);
  uint8_t out[64];
  size_t n = sizeof out;
  // Ten bytes do not fill a block, so the update succeeds, writes nothing and keeps them in the
  // context.
  ASSERT_EQ(AesEncryptUpdate(&ctx, Bytes(data), 10, out, &n), AES_OK);
  EXPECT_EQ(n, 0u);
  n = sizeof out;
  ASSERT_EQ(AesEncryptUpdate(&ctx, Bytes(data) + 10, 10, out, &n), AES_OK);
  EXPECT_EQ(n, 16u);
  // Of the 20 bytes fed so far, 16 went out as one block and 4 wait for the next call.
  EXPECT_EQ(ctx.pendingLength, 4u);
  // Final appends after the first block, so it gets the address and the room that remain, 64 - 16
  // = 48. It fills the 4 pending bytes up with 12 bytes of pad.
  size_t last = sizeof out - n;
  ASSERT_EQ(AesEncryptFinal(&ctx, out + n, &last), AES_OK);
  EXPECT_EQ(last, 16u);
  EXPECT_EQ(ToHex(out, 32), ToHex(OpenSslAes(true, AES_MODE_ECB, true, key, "", data)));
}

TEST(Aes, StreamModesWriteTheTailInFinalWhateverThePad) {
  const std::string key(16, 'k'), data(20, 'd');
  for (int mode : {AES_MODE_OFB, AES_MODE_CFB})
    for (int padMode : {int(AES_PAD_NONE), int(AES_PAD_PKCS7), 7}) {
      AesContext ctx{};
      AesContextInit(mode, padMode, Bytes(kIv), &ctx);
      ASSERT_EQ(AesSetEncryptKey(Bytes(key), 16, &ctx), AES_OK);
      AesEncryptInit(&ctx);
      uint8_t out[32];
      size_t n = sizeof out;
      ASSERT_EQ(AesEncryptUpdate(&ctx, Bytes(data), data.size(), out, &n), AES_OK);
      EXPECT_EQ(n, 16u);
      size_t tail = sizeof out - n;
      ASSERT_EQ(AesEncryptFinal(&ctx, out + n, &tail), AES_OK);
      // The 4 bytes past the first block come out as they are, without growing to a full block.
      EXPECT_EQ(tail, 4u);
    }
}

TEST(Aes, ResultCodes) {
  const std::string key(16, 'k');
  uint8_t buffer[48] = {};
  AesContext ctx{};
  AesContextInit(AES_MODE_ECB, AES_PAD_NONE, nullptr, &ctx);

  // 0x1002: a 20-byte key leaves the schedule as it was.
  ASSERT_EQ(AesSetEncryptKey(Bytes(key), 16, &ctx), AES_OK);
  // A copy taken after a good setup, to compare byte for byte once both bad lengths have been
  // refused.
  AesKeySchedule before = ctx.schedule;
  EXPECT_EQ(AesSetEncryptKey(Bytes(std::string(20, 'x')), 20, &ctx), AES_ERR_KEY_LENGTH);
  EXPECT_EQ(AesSetDecryptKey(Bytes(key), 0, &ctx), AES_ERR_KEY_LENGTH);
  EXPECT_EQ(std::memcmp(&before, &ctx.schedule, sizeof before), 0);

  // 0x1001: same buffer in and out when a block is due; buffering alone is fine.
  AesEncryptInit(&ctx);
  size_t n = sizeof buffer;
  EXPECT_EQ(AesEncryptUpdate(&ctx, buffer, 10, buffer, &n), AES_OK);
  EXPECT_EQ(n, 0u);
  n = sizeof buffer;
  // With the ten bytes held from before, 42 are available and two blocks are due, so writing would
  // overwrite input that is still being read.
  EXPECT_EQ(AesEncryptUpdate(&ctx, buffer, 32, buffer, &n), AES_ERR_MODE);
  // 0x1001: too little room for the blocks due.
  uint8_t out[16];
  // One byte short of a single block, although the 32 new bytes alone make two.
  n = 15;
  EXPECT_EQ(AesEncryptUpdate(&ctx, buffer, 32, out, &n), AES_ERR_MODE);
  // 0x1004: no pad while bytes are pending.
  n = sizeof out;
  // Relies on the refused updates above leaving the ten buffered bytes in place; with nothing
  // pending this would succeed.
  EXPECT_EQ(AesEncryptFinal(&ctx, out, &n), AES_ERR_PENDING);

  // 0x1001: unknown mode or pad mode.
  AesContext bad = ctx;
  bad.mode = 9;
  uint8_t big[64];
  n = sizeof big;
  EXPECT_EQ(AesEncryptUpdate(&bad, buffer, 32, big, &n), AES_ERR_MODE);
  n = sizeof out;
  EXPECT_EQ(AesEncryptFinal(&bad, out, &n), AES_ERR_MODE);
  bad = ctx;
  bad.padMode = 3;
  EXPECT_EQ(AesEncryptFinal(&bad, out, &n), AES_ERR_MODE);
  EXPECT_EQ(AesCheckPadding(out, 16, 3), AES_ERR_MODE);

  // 0x1005: decrypting an incomplete last block.
  AesContextInit(AES_MODE_CBC, AES_PAD_PKCS7, Bytes(kIv), &ctx);
  AesSetDecryptKey(Bytes(key), 16, &ctx);
  AesDecryptInit(&ctx);
  n = sizeof out;
  // Of 20 bytes one block is decrypted, which exactly fills out, and 4 stay pending for the
  // failing final call.
  ASSERT_EQ(AesDecryptUpdate(&ctx, buffer, 20, out, &n), AES_OK);
  EXPECT_EQ(n, 16u);
  n = sizeof out;
  EXPECT_EQ(AesDecryptFinal(&ctx, out, &n), AES_ERR_INCOMPLETE);
  // Nothing pending: success with nothing written, even with the pad.
  AesDecryptInit(&ctx);
  // The AesDecryptInit just above drops the 4 bytes left from the failed final; without it this
  // call would report AES_ERR_INCOMPLETE again.
  EXPECT_EQ(AesDecryptFinal(&ctx, out, &n), AES_OK);
  EXPECT_EQ(n, 0u);
}

TEST(Aes, InvalidPadsAreRefused) {
  const std::string key(16, 'k');
  // Last plaintext blocks whose pad is broken: ends in 0x00, in 0x11, or 0x04 after a non-0x04.
  const char* lastBlocks[] = {"0102030405060708090a0b0c0d0e0f00",
                              "0102030405060708090a0b0c0d0e0f11",
                              "0102030405060708090a0b0c05040404"};
  for (const char* hex : lastBlocks) {
    SCOPED_TRACE(hex);
    // OpenSSL encrypts with padding off, so the chosen bytes themselves become the last plaintext
    // block. A valid PKCS7 count lies between 1 and 16 and must be repeated in that many bytes.
    std::string cipher = OpenSslAes(true, AES_MODE_ECB, false, key, "", FromHex(hex));
    Result r = RunOwn(false, AES_MODE_ECB, AES_PAD_PKCS7, key, "", cipher);
    EXPECT_EQ(r.rc, AES_ERR_PADDING);
  }
  const uint8_t good[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 4, 4, 4, 4};
  // On success the return value is the number of pad bytes to strip, here 4; with no padding it is
  // 0 whatever the block ends in.
  EXPECT_EQ(AesCheckPadding(good, 16, AES_PAD_PKCS7), 4);
  EXPECT_EQ(AesCheckPadding(good, 16, AES_PAD_NONE), 0);
}

// The tables are built on the first key setup; two threads may race for it. The race is run in
// a fresh copy of this test program (no earlier test has built the tables there), which exits
// with 0 only when every thread got OpenSSL's ciphertext.
TEST(Aes, ConcurrentFirstUseAgrees) {
  // The threadsafe style starts the test program again for the child instead of only forking,
  // which is what gives the race a process with no earlier AES use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string key(16, 'k'), plain(64, 'p');
  // This line runs again in the child before the threads start, so it must use OpenSSL: calling
  // RunOwn here would build the tables early and remove the race.
  const std::string expected = ToHex(OpenSslAes(true, AES_MODE_CBC, true, key, kIv, plain));
  // Each of the four threads writes only its own string, and the strings are read after the joins,
  // so no lock is needed. The exit code and the message on stderr must both match.
  EXPECT_EXIT(
      {
        std::string results[4];
        std::vector<std::thread> threads;
        for (auto& r : results)
          threads.emplace_back(
              [&] { r = ToHex(RunOwn(true, AES_MODE_CBC, AES_PAD_PKCS7, key, kIv, plain).bytes); });
        for (auto& t : threads) t.join();
        int wrong = 0;
        for (const auto& r : results) wrong += r != expected;
        std::fprintf(stderr, "%d of 4 threads disagree\n", wrong);
        std::_Exit(wrong == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "0 of 4 threads disagree");
}
