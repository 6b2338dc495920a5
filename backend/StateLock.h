#pragma once
// A back end's hold on its state folder: one back end per folder. The lock (flock on
// "<state>/backend.lock", which also holds the holder's pid) is taken before anything else in the
// folder is read, swept or written, and the kernel lets go of it when the process ends, however
// it ends (so a back end killed mid-job leaves the folder free for the next).
#include <string>

namespace backend {

class StateLock {
 public:
  static constexpr const char* kFileName = "backend.lock";

  StateLock() = default;
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // False with the reason, naming the folder (and the holder's pid when it is known), when
  // another back end holds it or the lock cannot be made.
  bool Take(const std::string& folder, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace backend
