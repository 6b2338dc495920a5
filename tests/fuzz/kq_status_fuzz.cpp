// The store SDK's sign-in status text, read by the channel library on any bytes: without a
// fault, never past the given size, and a reader that fails leaves the status as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kq/KQStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the size (the text need not end in a NUL) is caught.
  std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
  if (size) std::memcpy(buffer.get(), data, size);
  kq::LoginStatus status;
  status.signedIn = true;
  status.token = "before";
  if (!kq::ParseLoginStatus(buffer.get(), size, status) &&
      (!status.signedIn || status.token != "before"))
    std::abort();
  return 0;
}
