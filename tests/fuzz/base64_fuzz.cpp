// Base64 decoding of outside text: any input decodes without a fault into at most 3 bytes per 4
// characters, and any bytes survive encoding and decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = Base64Decode(input.data(), input.size());
  if (decoded.size() > size / 4 * 3 + 2) std::abort();
  if (Base64DecodeString(input) != decoded) std::abort();

  const std::string encoded = Base64Encode(input);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  if (Base64DecodeString(encoded) != input) std::abort();
  return 0;
}
