/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

bool FillRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}
