/*
 * Encrypts and decrypts with AES in ECB, CBC, OFB and CFB mode, either as a stream or, for ECB
 * with PKCS#7 padding and a 16-byte key, in one call. A streaming caller prepares a context with
 * AesContextInit, sets a key, calls an Init, then any number of Updates, then a Final. An Update
 * cuts the input into 16-byte blocks for a per-mode step and parks what cannot go out yet in the
 * context's pending buffer. The block cipher reads process-wide lookup tables that key expansion
 * fills on first use, so a key must be expanded before a block is processed.
 */
#include "common/Aes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Tables of the table-driven cipher, computed once from GF(2^8) arithmetic (polynomial 0x11B).
struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  // Round constants, kept in the top byte of the word. Ten are enough: a 16-byte key uses them
  // all, longer keys fewer.
  uint32_t rcon[10];
  // Each entry joins the byte substitution with the column mixing. Table k is table 0 rotated
  // right by k bytes, one table for each row of the state.
  uint32_t te[4][256];
  uint32_t td[4][256];
};

// Written by FillTables alone, under g_tablesOnce, and only read afterwards, so the ciphers take
// no lock.
AesTables g_tables;
std::once_flag g_tablesOnce;

// Shift-and-add multiplication in the field. When the doubling pushes a bit out of the byte, XOR
// with 0x1B reduces it: 0x80 times 2 gives 0x1B.
uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

uint32_t RotateRight8(uint32_t w) { return (w >> 8) | (w << 24); }

void FillTables() {
  AesTables& t = g_tables;
  // Powers and logarithms of the generator 3 give multiplicative inverses.
  uint8_t power[256], log[256] = {};
  uint8_t x = 1;
  // The powers of 3 run through all 255 nonzero bytes before repeating (1, 3, 5, ...), so each of
  // them gets a logarithm.
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = GfMul(x, 3);
  }
  for (int i = 0; i < 256; ++i) {
    // The inverse of 3^n is 3^(255-n). The modulo matters for i = 1, whose logarithm 0 would
    // otherwise index power[255], which is never filled. Zero has no inverse and maps to itself.
    uint8_t inv = i == 0 ? 0 : power[(255 - log[i]) % 255];
    uint8_t s = inv;
    // XORs the inverse with its own rotations by 1 to 4 bits. For i = 1 the inverse is 1, the XOR
    // gives 0x1F, and 0x63 turns that into 0x7C.
    for (int r = 1; r <= 4; ++r) s ^= static_cast<uint8_t>((inv << r) | (inv >> (8 - r)));
    s ^= 0x63;
    t.sbox[i] = s;
    t.invSbox[s] = static_cast<uint8_t>(i);
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; ++i) {
    t.rcon[i] = static_cast<uint32_t>(rc) << 24;
    rc = GfMul(rc, 2);
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t s = t.sbox[i];
    // The substituted byte times 2, 1, 1 and 3, top byte first. For i = 0 the substituted byte is
    // 0x63, so te[0][0] is 0xC66363A5 and te[1][0] is 0xA5C66363.
    uint32_t e =
        (uint32_t(GfMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | GfMul(s, 3);
    uint8_t si = t.invSbox[i];
    uint32_t d = (uint32_t(GfMul(si, 14)) << 24) | (uint32_t(GfMul(si, 9)) << 16) |
                 (uint32_t(GfMul(si, 13)) << 8) | GfMul(si, 11);
    for (int k = 0; k < 4; ++k) {
      t.te[k][i] = e;
      t.td[k][i] = d;
      e = RotateRight8(e);
      d = RotateRight8(d);
    }
  }
}

// The first byte goes to the top of the word whatever the machine's byte order; the tables and the
// shifts in Byte rely on that layout.
uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void StoreBigEndian(uint8_t* p, uint32_t w) {
  p[0] = uint8_t(w >> 24);
  p[1] = uint8_t(w >> 16);
  p[2] = uint8_t(w >> 8);
  p[3] = uint8_t(w);
}

uint32_t SubWord(uint32_t w) {
  const uint8_t* s = g_tables.sbox;
  return (uint32_t(s[w >> 24]) << 24) | (uint32_t(s[(w >> 16) & 0xFF]) << 16) |
         (uint32_t(s[(w >> 8) & 0xFF]) << 8) | s[w & 0xFF];
}

// Relies on the four mode constants forming one unbroken range from AES_MODE_ECB to AES_MODE_CFB.
bool ValidMode(int32_t mode) { return mode >= AES_MODE_ECB && mode <= AES_MODE_CFB; }

// Half-open ranges, so buffers that merely touch do not overlap, and an empty one overlaps
// nothing.
bool Overlaps(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  if (!aLength || !bLength) return false;
  auto a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
  return a0 < b0 + bLength && b0 < a0 + aLength;
}

void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < 16; ++i) dst[i] = a[i] ^ b[i];
}

// Takes one block through the context's mode, leaving in the feedback what the next block needs:
// the ciphertext for CBC and CFB, the keystream for OFB. ECB leaves the feedback alone.
void EncryptOneBlock(AesContext* ctx, const uint8_t* in, uint8_t* out) {
  uint8_t* f = ctx->feedback;
  switch (ctx->mode) {
    case AES_MODE_ECB:
      std::memcpy(out, in, 16);
      AesEncryptBlock(&ctx->schedule, out);
      break;
    case AES_MODE_CBC:
      Xor16(f, f, in);
      AesEncryptBlock(&ctx->schedule, f);
      std::memcpy(out, f, 16);
      break;
    case AES_MODE_OFB:
      AesEncryptBlock(&ctx->schedule, f);
      Xor16(out, in, f);
      break;
    case AES_MODE_CFB:
      AesEncryptBlock(&ctx->schedule, f);
      Xor16(f, f, in);
      std::memcpy(out, f, 16);
      break;
  }
}

void DecryptOneBlock(AesContext* ctx, const uint8_t* in, uint8_t* out) {
  uint8_t* f = ctx->feedback;
  uint8_t block[16];
  // Working on a copy keeps the ciphertext in hand for the feedback after the block has been
  // deciphered.
  std::memcpy(block, in, 16);
  switch (ctx->mode) {
    case AES_MODE_ECB:
      AesDecryptBlock(&ctx->schedule, block);
      std::memcpy(out, block, 16);
      break;
    case AES_MODE_CBC:
      AesDecryptBlock(&ctx->schedule, block);
      Xor16(out, block, f);
      std::memcpy(f, in, 16);
      break;
    // OFB and CFB only XOR with a keystream, so decryption also runs the forward cipher. Their
    // context therefore needs the schedule from AesSetEncryptKey, not the one from
    // AesSetDecryptKey.
    case AES_MODE_OFB:
      AesEncryptBlock(&ctx->schedule, f);
      Xor16(out, block, f);
      break;
    case AES_MODE_CFB: {
      uint8_t keystream[16];
      std::memcpy(keystream, f, 16);
      AesEncryptBlock(&ctx->schedule, keystream);
      std::memcpy(f, block, 16);
      Xor16(out, block, keystream);
      break;
    }
  }
}

using BlockFunction = void (*)(AesContext*, const uint8_t*, uint8_t*);

// Shared body of the updates: the pending bytes and the input form `total` bytes; all but the
// last `keep` of them go out block by block.
int RunUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
              size_t* outLength, bool decrypt, BlockFunction step) {
  if (!ctx || !outLength || (!input && inputLength)) return AES_ERR_MODE;
  size_t p = ctx->pendingLength;
  size_t total = p + inputLength;
  // Decryption holds back even a complete block, since it may be the last one and carry the
  // padding that only the Final can strip.
  if (total < 16 || (decrypt && total <= 16)) {
    // The length test keeps a null input, allowed when the length is 0, away from memcpy.
    if (inputLength) std::memcpy(ctx->pending + p, input, inputLength);
    ctx->pendingLength = static_cast<uint32_t>(total);
    *outLength = 0;
    return AES_OK;
  }
  size_t keep = total % 16;
  // Encrypting 40 bytes sends out 32 and keeps 8. Decrypting 32 sends out 16 and keeps 16, so when
  // decrypting the pending buffer can be full.
  if (decrypt && keep == 0) keep = 16;
  size_t produce = total - keep;
  // On entry *outLength is the room in output, on success the bytes written. The checks come
  // before the first step, so a refused call leaves the context as it was and can be repeated with
  // a larger buffer. Input and output may not share memory, because with pending bytes the output
  // runs ahead of the input being read.
  if (!output || *outLength < produce || Overlaps(input, inputLength, output, produce))
    return AES_ERR_MODE;
  // A step does nothing for an unknown mode, which would report output that was never written.
  if (!ValidMode(ctx->mode)) return AES_ERR_MODE;

  uint8_t block[16];
  // The first block is completed from the input. When decrypting with 16 bytes pending this is 0,
  // and the block comes wholly from the context.
  size_t fromInput = 16 - p;
  std::memcpy(block, ctx->pending, p);
  std::memcpy(block + p, input, fromInput);
  step(ctx, block, output);
  size_t done = 16;
  const uint8_t* in = input + fromInput;
  while (done < produce) {
    step(ctx, in, output + done);
    in += 16;
    done += 16;
  }
  // The loop has consumed everything but the last keep bytes, so the rest of the input is exactly
  // what must wait.
  std::memcpy(ctx->pending, in, keep);
  ctx->pendingLength = static_cast<uint32_t>(keep);
  *outLength = produce;
  return AES_OK;
}

// A null output is accepted when nothing has to be written.
bool HasRoom(uint8_t* output, size_t* outLength, size_t needed) {
  return outLength && (needed == 0 || (output && *outLength >= needed));
}

// OFB and CFB tails: the keystream block XOR the pending bytes.
int StreamTail(AesContext* ctx, uint8_t* output, size_t* outLength, bool cfb) {
  size_t p = ctx->pendingLength;
  // Checked before the feedback moves on, so a call refused for lack of room can be repeated.
  if (!HasRoom(output, outLength, p)) return AES_ERR_MODE;
  uint8_t* f = ctx->feedback;
  AesEncryptBlock(&ctx->schedule, f);
  uint8_t tail[16];
  for (size_t i = 0; i < 16; ++i) tail[i] = f[i] ^ ctx->pending[i];
  if (cfb) std::memcpy(f, tail, 16);
  if (p) std::memcpy(output, tail, p);
  *outLength = p;
  ctx->pendingLength = 0;
  return AES_OK;
}

// Deciphers the block the updates held back and strips its padding. The context changes only on
// success, so a call refused for lack of room can be repeated.
int BlockDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength, bool cbc) {
  if (!ctx || !outLength) return AES_ERR_MODE;
  size_t p = ctx->pendingLength;
  // No ciphertext at all decrypts to nothing, even under PKCS#7, where an encrypted empty message
  // would be one whole block.
  if (p == 0) {
    *outLength = 0;
    return AES_OK;
  }
  // Fewer than 16 bytes left means that the ciphertext was not a whole number of blocks.
  if (p != 16) return AES_ERR_INCOMPLETE;
  uint8_t block[16];
  std::memcpy(block, ctx->pending, 16);
  AesDecryptBlock(&ctx->schedule, block);
  if (cbc) Xor16(block, block, ctx->feedback);
  // The result is either a padding count or an error code, so the codes are sorted out before it
  // is used as a length. A count of 16 leaves no plaintext in this block.
  int pad = AesCheckPadding(block, 16, ctx->padMode);
  if (pad == AES_ERR_PADDING || pad == AES_ERR_MODE) return pad;
  size_t length = 16 - static_cast<size_t>(pad);
  if (!HasRoom(output, outLength, length)) return AES_ERR_MODE;
  if (cbc) std::memcpy(ctx->feedback, ctx->pending, 16);
  if (length) std::memcpy(output, block, length);
  *outLength = length;
  ctx->pendingLength = 0;
  return AES_OK;
}

}  // namespace

// Threads that arrive during the first call wait until the tables are complete.
void AesBuildTables() { std::call_once(g_tablesOnce, FillTables); }

int AesExpandKey(const uint8_t* key, size_t keyLength, AesKeySchedule* schedule,
                 bool forDecryption) {
  if (!key || !schedule || (keyLength != 16 && keyLength != 24 && keyLength != 32))
    return AES_ERR_KEY_LENGTH;
  AesBuildTables();
  const uint32_t nk = static_cast<uint32_t>(keyLength / 4);
  // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds and 44, 52 and 60 schedule words, so 60
  // is the largest case.
  const uint32_t rounds = nk + 6;
  const uint32_t words = 4 * (rounds + 1);
  uint32_t w[60];
  for (uint32_t i = 0; i < nk; ++i) w[i] = LoadBigEndian(key + 4 * i);
  for (uint32_t i = nk; i < words; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0)
      temp = SubWord((temp << 8) | (temp >> 24)) ^ g_tables.rcon[i / nk - 1];
    else if (nk > 6 && i % nk == 4)
      temp = SubWord(temp);
    // Each word builds on the one nk places back. The first word of every nk also gets a rotation,
    // a substitution and a round constant; a 32-byte key adds a plain substitution halfway through
    // each group of eight.
    w[i] = w[i - nk] ^ temp;
  }
  if (forDecryption) {
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
    uint32_t d[60];
    for (uint32_t r = 0; r <= rounds; ++r)
      for (uint32_t c = 0; c < 4; ++c) d[4 * r + c] = w[4 * (rounds - r) + c];
    const AesTables& t = g_tables;
    // The td tables undo the substitution as well as the mixing, so passing each byte through sbox
    // first cancels that part and leaves the inverse mixing alone. The first and last round keys
    // stay as they are: with 10 rounds, words 4 to 39 change.
    for (uint32_t i = 4; i < 4 * rounds; ++i) {
      uint32_t v = d[i];
      d[i] = t.td[0][t.sbox[v >> 24]] ^ t.td[1][t.sbox[(v >> 16) & 0xFF]] ^
             t.td[2][t.sbox[(v >> 8) & 0xFF]] ^ t.td[3][t.sbox[v & 0xFF]];
    }
    std::memcpy(w, d, sizeof(uint32_t) * words);
  }
  schedule->keyWords = nk;
  std::memcpy(schedule->roundKeys, w, sizeof(uint32_t) * words);
  return AES_OK;
}

// Stores the settings only. The iv reaches the feedback in the Init call, and an unknown mode is
// not reported here but by later calls.
void AesContextInit(int32_t mode, int32_t padMode, const uint8_t* iv, AesContext* ctx) {
  if (!ctx) return;
  ctx->mode = mode;
  ctx->padMode = padMode;
  if (iv)
    std::memcpy(ctx->iv, iv, 16);
  else
    std::memset(ctx->iv, 0, 16);
}

int AesSetEncryptKey(const uint8_t* key, size_t keyLength, AesContext* ctx) {
  if (!ctx) return AES_ERR_MODE;
  return AesExpandKey(key, keyLength, &ctx->schedule, false);
}

int AesSetDecryptKey(const uint8_t* key, size_t keyLength, AesContext* ctx) {
  if (!ctx) return AES_ERR_MODE;
  return AesExpandKey(key, keyLength, &ctx->schedule, true);
}

// Starts a message: drops pending bytes and reloads the feedback from the iv. The key schedule
// stays, so the next message under the same key needs only this call.
int AesEncryptInit(AesContext* ctx) {
  if (!ctx) return AES_ERR_MODE;
  ctx->pendingLength = 0;
  if (ctx->mode != AES_MODE_ECB) std::memcpy(ctx->feedback, ctx->iv, 16);
  return AES_OK;
}

int AesDecryptInit(AesContext* ctx) { return AesEncryptInit(ctx); }

int AesEncryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                     size_t* outLength) {
  return RunUpdate(ctx, input, inputLength, output, outLength, false, EncryptOneBlock);
}

int AesEncryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  if (!ctx || !outLength) return AES_ERR_MODE;
  size_t p = ctx->pendingLength;
  switch (ctx->mode) {
    case AES_MODE_ECB:
    case AES_MODE_CBC:
      if (ctx->padMode == AES_PAD_PKCS7) {
        // Padding always adds bytes, so this writes one full block. With 5 bytes pending, 11 bytes
        // of value 11 follow; with none pending, the block is 16 bytes of value 16.
        if (!HasRoom(output, outLength, 16)) return AES_ERR_MODE;
        uint8_t block[16];
        std::memcpy(block, ctx->pending, p);
        std::memset(block + p, static_cast<int>(16 - p), 16 - p);
        EncryptOneBlock(ctx, block, output);
        *outLength = 16;
        ctx->pendingLength = 0;
        return AES_OK;
      }
      if (ctx->padMode == AES_PAD_NONE) {
        // Without padding, the message must be a multiple of 16 bytes; the leftover stays pending.
        if (p) return AES_ERR_PENDING;
        *outLength = 0;
        return AES_OK;
      }
      return AES_ERR_MODE;
    case AES_MODE_OFB:
      return StreamTail(ctx, output, outLength, false);
    case AES_MODE_CFB:
      return StreamTail(ctx, output, outLength, true);
  }
  return AES_ERR_MODE;
}

// Both branches reach RunUpdate with the same arguments, which also refuses a null context.
int AesDecryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                     size_t* outLength) {
  if (ctx && ctx->mode == AES_MODE_CBC)
    return AesCbcDecryptUpdate(ctx, input, inputLength, output, outLength);
  return RunUpdate(ctx, input, inputLength, output, outLength, true, DecryptOneBlock);
}

int AesCbcDecryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                        size_t* outLength) {
  return RunUpdate(ctx, input, inputLength, output, outLength, true, DecryptOneBlock);
}

// This and the other per-mode finals do not look at ctx->mode, so a direct caller must pick the
// one matching the updates. AesDecryptFinal picks by the mode.
int AesEcbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  return BlockDecryptFinal(ctx, output, outLength, false);
}

int AesCbcDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  return BlockDecryptFinal(ctx, output, outLength, true);
}

int AesOfbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  if (!ctx || !outLength) return AES_ERR_MODE;
  return StreamTail(ctx, output, outLength, false);
}

int AesCfbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  if (!ctx || !outLength) return AES_ERR_MODE;
  return StreamTail(ctx, output, outLength, true);
}

int AesDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength) {
  if (!ctx || !outLength) return AES_ERR_MODE;
  switch (ctx->mode) {
    case AES_MODE_ECB:
      return AesEcbDecryptFinal(ctx, output, outLength);
    case AES_MODE_CBC:
      return AesCbcDecryptFinal(ctx, output, outLength);
    case AES_MODE_OFB:
      return AesOfbDecryptFinal(ctx, output, outLength);
    case AES_MODE_CFB:
      return AesCfbDecryptFinal(ctx, output, outLength);
  }
  return AES_ERR_MODE;
}

namespace {

// Encryption and decryption run the same rounds over their own tables. Column i of a round takes
// its four bytes from the state words i, i+1, i+2, i+3 when encrypting and i, i-1, i-2, i-3 when
// decrypting.
template <bool kDecrypt>
constexpr int Word(int column, int byte) {
  // Adding 3 modulo 4 is the same as subtracting 1. For column 0, byte 1 comes from word 1 when
  // encrypting and from word 3 when decrypting.
  return (column + byte * (kDecrypt ? 3 : 1)) & 3;
}

template <bool kDecrypt>
inline uint32_t Byte(const uint32_t (&s)[4], int column, int byte) {
  return (s[Word<kDecrypt>(column, byte)] >> (24 - 8 * byte)) & 0xFF;
}

// One column of a middle round: the four table lookups, mixed with the round key.
template <bool kDecrypt>
inline uint32_t RoundColumn(const uint32_t (&table)[4][256], const uint32_t (&s)[4], int column,
                            uint32_t key) {
  return table[0][Byte<kDecrypt>(s, column, 0)] ^ table[1][Byte<kDecrypt>(s, column, 1)] ^
         table[2][Byte<kDecrypt>(s, column, 2)] ^ table[3][Byte<kDecrypt>(s, column, 3)] ^ key;
}

// One column of the last round (no mixing): the bytes through the substitution box.
template <bool kDecrypt>
inline uint32_t LastRoundColumn(const uint8_t* sbox, const uint32_t (&s)[4], int column,
                                uint32_t key) {
  return ((uint32_t(sbox[Byte<kDecrypt>(s, column, 0)]) << 24) |
          (uint32_t(sbox[Byte<kDecrypt>(s, column, 1)]) << 16) |
          (uint32_t(sbox[Byte<kDecrypt>(s, column, 2)]) << 8) |
          sbox[Byte<kDecrypt>(s, column, 3)]) ^
         key;
}

// The columns are spelled out as packs so that the state stays in registers.
template <bool kDecrypt, int... kColumn>
void CipherBlock(const AesKeySchedule* schedule, const uint32_t (&table)[4][256],
                 const uint8_t* sbox, uint8_t block[16], std::integer_sequence<int, kColumn...>) {
  const uint32_t* rk = schedule->roundKeys;
  // The rounds follow from the key length kept in the schedule; the last one runs outside the loop
  // because it has no mixing.
  const uint32_t rounds = schedule->keyWords + 6;
  uint32_t s[4] = {(LoadBigEndian(block + 4 * kColumn) ^ rk[kColumn])...};
  for (uint32_t r = 1; r < rounds; ++r) {
    rk += 4;
    // Every new column reads all four old words, so the round is finished in t before s is
    // overwritten.
    const uint32_t t[4] = {RoundColumn<kDecrypt>(table, s, kColumn, rk[kColumn])...};
    ((s[kColumn] = t[kColumn]), ...);
  }
  rk += 4;
  (StoreBigEndian(block + 4 * kColumn, LastRoundColumn<kDecrypt>(sbox, s, kColumn, rk[kColumn])),
   ...);
}

constexpr std::make_integer_sequence<int, 4> kColumns;

}  // namespace

// Works in place and does not build the tables itself; the AesExpandKey call that made the
// schedule has done so.
void AesEncryptBlock(const AesKeySchedule* schedule, uint8_t block[16]) {
  CipherBlock<false>(schedule, g_tables.te, g_tables.sbox, block, kColumns);
}

void AesDecryptBlock(const AesKeySchedule* schedule, uint8_t block[16]) {
  CipherBlock<true>(schedule, g_tables.td, g_tables.invSbox, block, kColumns);
}

// Returns how many padding bytes end the block, 0 when the mode has none, or an error code. A
// block ending in 3, 3, 3 gives 3.
int AesCheckPadding(const uint8_t* block, size_t length, int32_t padMode) {
  if (padMode == AES_PAD_NONE) return 0;
  if (padMode != AES_PAD_PKCS7) return AES_ERR_MODE;
  if (!block || length == 0) return AES_ERR_PADDING;
  size_t k = block[length - 1];
  // Rejecting k above length also keeps the subtraction below from wrapping.
  if (k == 0 || k > length || k > 16) return AES_ERR_PADDING;
  for (size_t i = length - k; i < length; ++i)
    if (block[i] != k) return AES_ERR_PADDING;
  return static_cast<int>(k);
}

namespace {

// Any 16 bytes: ECB never reads the iv.
constexpr uint8_t kUnusedIv[16] = {0x51, 0x65, 0x6C, 0x41, 0x54, 0x43, 0x6F, 0x6E,
                                   0x76, 0x65, 0x72, 0x74, 0x00, 0x00, 0x00, 0x00};

// Runs a whole message through the streaming calls. On success the caller owns *output and
// releases it with std::free; on failure the result is -1 and neither *output nor *outLength is
// touched.
int RunEcbPkcs7(bool encrypt, const uint8_t* input, size_t inputLength, uint8_t** output,
                size_t* outLength, const uint8_t* key16) {
  if (!key16 || !output || !outLength || (!input && inputLength)) return -1;
  if (inputLength > SIZE_MAX - 32) return -1;
  // Padding rounds up to the next whole block: 20 bytes need 32, and so do 16. Plaintext is never
  // longer than its ciphertext, and the extra 2 keep the size above zero for empty input.
  const size_t room = encrypt ? (inputLength / 16 + 1) * 16 : inputLength + 2;
  auto* buffer = static_cast<uint8_t*>(std::malloc(room));
  if (!buffer) return -1;
  AesContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  AesContextInit(AES_MODE_ECB, AES_PAD_PKCS7, kUnusedIv, &ctx);
  int rc;
  if (encrypt)
    rc = AesSetEncryptKey(key16, 16, &ctx);
  else if (ctx.mode == AES_MODE_ECB || ctx.mode == AES_MODE_CBC)
    rc = AesSetDecryptKey(key16, 16, &ctx);
  else
    rc = AesSetEncryptKey(key16, 16, &ctx);
  size_t first = room, second = 0;
  if (rc == AES_OK) rc = encrypt ? AesEncryptInit(&ctx) : AesDecryptInit(&ctx);
  if (rc == AES_OK)
    rc = encrypt ? AesEncryptUpdate(&ctx, input, inputLength, buffer, &first)
                 : AesDecryptUpdate(&ctx, input, inputLength, buffer, &first);
  if (rc == AES_OK) {
    // The Final gets the room the Update left. Encrypting 20 bytes, the Update writes 16 and the
    // Final the other 16.
    second = room - first;
    rc = encrypt ? AesEncryptFinal(&ctx, buffer + first, &second)
                 : AesDecryptFinal(&ctx, buffer + first, &second);
  }
  std::memset(&ctx, 0, sizeof ctx);
  if (rc != AES_OK) {
    std::free(buffer);
    return -1;
  }
  *output = buffer;
  *outLength = first + second;
  return 0;
}

// Copies the result into a string and frees the buffer. A key that is not 16 bytes, a ciphertext
// of partial blocks or bad padding gives nullopt; an empty ciphertext gives an empty string.
std::optional<std::string> RunEcbPkcs7(bool encrypt, std::string_view data, std::string_view key) {
  if (key.size() != 16) return std::nullopt;
  uint8_t* out = nullptr;
  size_t length = 0;
  if (RunEcbPkcs7(encrypt, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &out,
                  &length, reinterpret_cast<const uint8_t*>(key.data())) != 0)
    return std::nullopt;
  std::string result(reinterpret_cast<const char*>(out), length);
  std::free(out);
  return result;
}

}  // namespace

int AesEncryptEcbPkcs7(const uint8_t* input, size_t inputLength, uint8_t** output,
                       size_t* outLength, const uint8_t* key16) {
  return RunEcbPkcs7(true, input, inputLength, output, outLength, key16);
}

int AesDecryptEcbPkcs7(const uint8_t* input, size_t inputLength, uint8_t** output,
                       size_t* outLength, const uint8_t* key16) {
  return RunEcbPkcs7(false, input, inputLength, output, outLength, key16);
}

std::optional<std::string> AesEncryptEcbPkcs7(std::string_view plain, std::string_view key16) {
  return RunEcbPkcs7(true, plain, key16);
}

std::optional<std::string> AesDecryptEcbPkcs7(std::string_view cipher, std::string_view key16) {
  return RunEcbPkcs7(false, cipher, key16);
}
