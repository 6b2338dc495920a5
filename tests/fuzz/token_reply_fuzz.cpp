// The store's token-service reply, judged by the channel library on any bytes without a fault;
// a reply it accepts has left a user id behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kq/KQState.h"
#include "kq/TokenExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  kq::KQState::Instance().SetUserId("");
  if (kq::ReadTokenReply(reply) && kq::KQState::Instance().UserId().empty()) std::abort();
  return 0;
}
