#pragma once
// AES (FIPS-197) with 128-, 192- and 256-bit keys in ECB, CBC, OFB and CFB (128-bit feedback)
// modes, with an optional PKCS#7 pad. Streaming interface over a caller-owned context, plus
// one-shot AES-128-ECB-PKCS#7 helpers.
//
// Buffers: every function that writes output takes `outLength` in and out: on entry the room
// of `output` in bytes, on return the number of bytes written. Too little room gives
// AES_ERR_MODE and writes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum : int32_t { AES_MODE_ECB = 1, AES_MODE_CBC = 2, AES_MODE_OFB = 3, AES_MODE_CFB = 4 };
enum : int32_t { AES_PAD_NONE = 1, AES_PAD_PKCS7 = 2 };

enum : int {
  AES_OK = 0,
  AES_ERR_MODE = 0x1001,        // bad mode or pad mode, or unusable buffers
  AES_ERR_KEY_LENGTH = 0x1002,  // key not 16, 24 or 32 bytes
  AES_ERR_PADDING = 0x1003,     // decrypted last block has no valid PKCS#7 pad
  AES_ERR_PENDING = 0x1004,     // encrypt final without pad while bytes are pending
  AES_ERR_INCOMPLETE = 0x1005,  // decrypt final with an incomplete last block
};

constexpr size_t AES_BLOCK_SIZE = 16;

struct AesKeySchedule {
  uint32_t keyWords;  // 4, 6 or 8; rounds = keyWords + 6
  uint32_t roundKeys[60];
};

struct AesContext {
  int32_t mode;
  int32_t padMode;
  uint8_t iv[16];
  uint8_t feedback[16];  // CBC: previous cipher block; OFB: keystream block; CFB: shift register
  uint8_t pending[16];
  uint32_t pendingLength;
  AesKeySchedule schedule;
};

// Tables (S-boxes, T-tables) are computed once per process, thread-safe.
void AesBuildTables();
// Fills the encryption schedule, or the equivalent-inverse-cipher schedule when `forDecryption`.
int AesExpandKey(const uint8_t* key, size_t keyLength, AesKeySchedule* schedule,
                 bool forDecryption);

void AesContextInit(int32_t mode, int32_t padMode, const uint8_t* iv, AesContext* ctx);
int AesSetEncryptKey(const uint8_t* key, size_t keyLength, AesContext* ctx);
int AesSetDecryptKey(const uint8_t* key, size_t keyLength, AesContext* ctx);

int AesEncryptInit(AesContext* ctx);
int AesDecryptInit(AesContext* ctx);

int AesEncryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                     size_t* outLength);
int AesEncryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);
int AesDecryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                     size_t* outLength);
int AesCbcDecryptUpdate(AesContext* ctx, const uint8_t* input, size_t inputLength, uint8_t* output,
                        size_t* outLength);
int AesDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);
// The branches of AesDecryptFinal, one per mode.
int AesEcbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);
int AesCbcDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);
int AesOfbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);
int AesCfbDecryptFinal(AesContext* ctx, uint8_t* output, size_t* outLength);

// One 16-byte block in place.
void AesEncryptBlock(const AesKeySchedule* schedule, uint8_t block[16]);
void AesDecryptBlock(const AesKeySchedule* schedule, uint8_t block[16]);

// 0 for AES_PAD_NONE, the pad length (1-16) for a valid PKCS#7 pad, AES_ERR_PADDING for an
// invalid one, AES_ERR_MODE for another pad mode.
int AesCheckPadding(const uint8_t* block, size_t length, int32_t padMode);

// AES-128-ECB with PKCS#7 over the whole buffer. On success returns 0, *output holds a buffer
// from malloc (release with free) of (inputLength / 16 + 1) * 16 bytes. Any failure gives -1.
int AesEncryptEcbPkcs7(const uint8_t* input, size_t inputLength, uint8_t** output,
                       size_t* outLength, const uint8_t* key16);
int AesDecryptEcbPkcs7(const uint8_t* input, size_t inputLength, uint8_t** output,
                       size_t* outLength, const uint8_t* key16);

// Byte-string forms of the two above; the key must be 16 bytes. Empty optional on failure.
std::optional<std::string> AesEncryptEcbPkcs7(std::string_view plain, std::string_view key16);
std::optional<std::string> AesDecryptEcbPkcs7(std::string_view cipher, std::string_view key16);
