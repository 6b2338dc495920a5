#pragma once
// A file descriptor owned by one scope: closed when the scope ends.
#include <unistd.h>

namespace platform {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace platform
