/*
 * Computes MD5 digests piece by piece or in one call as hex text. Update hashes full 64-byte
 * blocks and keeps the rest in m_buffer; Final pads, writes the digest and resets the object for
 * another message. The bit count in m_count also tells how full m_buffer is, so the two must
 * always change together.
 */
#include "common/Md5.h"

#include <algorithm>
#include <cstring>

#include "common/HexText.h"

namespace {

// n must be 1 to 31, as a shift by 32 is undefined; kShifts stays within 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// One constant for each step, fixed by the MD5 standard; a single changed digit gives different
// digests.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

MD5_CTX::MD5_CTX() { Init(); }

MD5_CTX::~MD5_CTX() { MD5_memset(m_buffer, 0, sizeof m_buffer); }

void MD5_CTX::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_count[0] = m_count[1] = 0;
  MD5_memset(m_buffer, 0, sizeof m_buffer);
  MD5_memset(m_padding, 0, sizeof m_padding);
  // Padding is one 0x80 byte followed by zeros; Final takes up to 64 bytes of it.
  m_padding[0] = 0x80;
}

void MD5_CTX::Update(const unsigned char* input, size_t length) {
  if (!input || !length) return;
  // Bits to bytes, modulo 64: the number of bytes waiting in m_buffer.
  size_t index = (m_count[0] >> 3) & 0x3F;
  // Joining the halves into 64 bits lets a carry pass from the low half to the high one.
  uint64_t bits = ((uint64_t(m_count[1]) << 32) | m_count[0]) + (uint64_t(length) << 3);
  m_count[0] = static_cast<uint32_t>(bits);
  m_count[1] = static_cast<uint32_t>(bits >> 32);
  size_t partLength = 64 - index;
  size_t i = 0;
  // With 10 bytes waiting and 130 arriving, 54 complete the buffer, 64 are hashed straight from
  // the input and 12 remain.
  if (length >= partLength) {
    MD5_memcpy(m_buffer + index, input, partLength);
    Transform(m_buffer);
    for (i = partLength; i + 63 < length; i += 64) Transform(input + i);
    index = 0;
  }
  // When no block was completed, i is still 0 and the input is appended behind the waiting bytes.
  MD5_memcpy(m_buffer + index, input + i, length - i);
}

void MD5_CTX::Final(unsigned char digest[16]) {
  unsigned char bits[8];
  // The length is saved before padding, because Update counts the padding too.
  Encode(bits, m_count, 8);
  size_t index = (m_count[0] >> 3) & 0x3F;
  // Leaves exactly 8 bytes in a block for the length: a 3-byte message gets 53 bytes of padding,
  // and a 60-byte one gets 60 and ends in a second block.
  size_t padLength = index < 56 ? 56 - index : 120 - index;
  Update(m_padding, padLength);
  Update(bits, 8);
  Encode(digest, m_state, 16);
  Init();
}

// Mixes one block into m_state in 64 steps; each group of 16 uses its own function f and its own
// order g of reading the words.
void MD5_CTX::Transform(const unsigned char block[64]) {
  uint32_t x[16];
  Decode(x, block, 64);
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The sums rely on unsigned wrap-around modulo 2^32.
    uint32_t next = b + RotateLeft(a + f + kSines[i] + x[g], kShifts[i]);
    // The order matters: each value moves on before its variable is overwritten.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Added to the old state rather than replacing it, which chains each block to those before.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

// The length is in bytes and must be a multiple of 4, as whole words are written, low byte first.
void MD5_CTX::Encode(unsigned char* output, const uint32_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<unsigned char>(input[i]);
    output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
    output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
    output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
  }
}

void MD5_CTX::Decode(uint32_t* output, const unsigned char* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4)
    output[i] = uint32_t(input[j]) | (uint32_t(input[j + 1]) << 8) |
                (uint32_t(input[j + 2]) << 16) | (uint32_t(input[j + 3]) << 24);
}

void MD5_CTX::MD5_memcpy(unsigned char* output, const unsigned char* input, size_t length) {
  // A null pointer is not allowed in memcpy even for zero bytes, hence the test.
  if (length) std::memcpy(output, input, length);
}

void MD5_CTX::MD5_memset(unsigned char* output, int value, size_t length) {
  if (length) std::memset(output, value, length);
}

// A full digest needs a capacity of 33; a smaller buffer gets the leading digits and still ends in
// NUL. Null text is hashed as empty.
void Md5HexString(const char* text, char* output, size_t capacity) {
  if (!output || capacity == 0) return;
  std::memset(output, 0, capacity);
  const std::string hex = Md5Hex(text ? text : "");
  std::memcpy(output, hex.data(), std::min<size_t>(hex.size(), capacity - 1));
}

std::string Md5Hex(std::string_view bytes) {
  MD5_CTX md5;
  unsigned char digest[16];
  md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  md5.Final(digest);
  // The explicit length keeps zero bytes in the digest from ending the text early.
  return HexText(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}
