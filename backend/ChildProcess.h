#pragma once
// A child program started from an argument list (no shell), stdin from /dev/null, its standard
// output read as it runs, its error output kept for messages. Ended and reaped on destruction.
#include <sys/types.h>

#include <string>
#include <vector>

namespace backend {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Start(const std::vector<std::string>& argv, std::string& error);
  // Up to size bytes of standard output: the count, 0 at its end, -1 on an error or when nothing
  // came for idleSeconds (the child is then ended).
  ssize_t Read(char* buffer, size_t size, int idleSeconds = 120);
  // Waits for the child; its exit code, or -1 when it was ended by a signal.
  int Wait();
  void Kill();
  const std::string& errorOutput() const { return errors_; }

 private:
  void ReadErrors();  // one chunk of the error output; closes it at its end

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string errors_;
};

// Finds a program by name on PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace backend
