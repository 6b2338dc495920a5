// The object storage's put and delete replies, read on any bytes without a fault; nothing is
// read when nothing was transferred.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ObjectStorageClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  if (CObjectStorageClient::ReadReplyCode(false, reply) != CObjectStorageClient::kRequestFailed)
    std::abort();
  const int code = CObjectStorageClient::ReadReplyCode(true, reply);
  if (CObjectStorageClient::ErrorName(code).empty()) std::abort();
  return 0;
}
