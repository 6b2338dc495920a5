#include "backend/StateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace backend {
namespace {

// The pid the holder wrote, as text; empty when there is none (yet).
std::string HolderPid(int fd) {
  char text[32] = "";
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, got > 0 ? size_t(got) : 0);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

StateLock::~StateLock() {
  if (fd_ >= 0) close(fd_);
}

bool StateLock::Take(const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kFileName;
  // Close-on-exec: a child (ffmpeg) must not keep the folder held after the back end ended.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot lock the state folder " + folder + ": " + strerror(errno);
    return false;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const bool held = errno == EWOULDBLOCK;
    const std::string reason = strerror(errno);
    const std::string pid = held ? HolderPid(fd) : std::string();
    close(fd);
    error = held ? "the state folder " + folder + " is in use by another back end" +
                       (pid.empty() ? std::string() : " (pid " + pid + ")")
                 : "cannot lock the state folder " + folder + ": " + reason;
    return false;
  }
  // The pid only makes a second back end's message clearer: the lock holds without it.
  const std::string pid = std::to_string(getpid()) + "\n";
  const bool noted =
      ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
  (void)noted;
  fd_ = fd;
  return true;
}

}  // namespace backend
