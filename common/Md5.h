#pragma once
// MD5 (RFC 1321) and its lower-case hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class MD5_CTX {
 public:
  MD5_CTX();
  virtual ~MD5_CTX();

  void Init();
  void Update(const unsigned char* input, size_t length);
  // Writes the 16-byte digest, then wipes and re-initialises the context.
  void Final(unsigned char digest[16]);
  void Transform(const unsigned char block[64]);

  // Byte helpers of the reference design.
  static void Encode(unsigned char* output, const uint32_t* input, size_t length);
  static void Decode(uint32_t* output, const unsigned char* input, size_t length);
  static void MD5_memcpy(unsigned char* output, const unsigned char* input, size_t length);
  static void MD5_memset(unsigned char* output, int value, size_t length);

 private:
  uint32_t m_state[4];  // A, B, C, D
  uint32_t m_count[2];  // message length in bits, low word first
  unsigned char m_buffer[64];
  unsigned char m_padding[64];  // 0x80 then zeros
};

// MD5 of the NUL-terminated text as 32 lower-case hex digits. When `output` is given it is
// zero-filled over `capacity` bytes and receives the digits cut to capacity - 1 characters.
void Md5HexString(const char* text, char* output, size_t capacity);

// MD5 of any bytes (NULs included) as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);
