/*
 * Runs a program with its two output streams on pipes. Start spawns it, Read is then called
 * repeatedly until it returns 0 or -1, and Wait collects the exit code. Both Read and Wait empty
 * the error pipe through ReadErrors, so the collected error text is complete, up to its cap, only
 * after Wait.
 */
#include "backend/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace backend {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // Killed first, since waiting on a child that is still running could block for as long as it
    // runs.
    Kill();
    Wait();
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string& error) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 at 1 and
  // 2 do not carry the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    error = strerror(errno);
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    error = strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or its reads would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    pid_ = -1;
    close(outPipe[0]);
    close(errPipe[0]);
    error = "cannot start " + argv[0] + ": " + strerror(rc);
    return false;
  }
  out_ = outPipe[0];
  err_ = errPipe[0];
  return true;
}

void ChildProcess::ReadErrors() {
  char chunk[4096];
  ssize_t got = read(err_, chunk, sizeof chunk);
  if (got > 0) {
    // Past the cap the bytes are still read but dropped, so the child can go on writing.
    if (errors_.size() < 65536) errors_.append(chunk, got);
  } else if (got == 0 || errno != EINTR) {
    close(err_);
    err_ = -1;
  }
}

ssize_t ChildProcess::Read(char* buffer, size_t size, int idleSeconds) {
  while (out_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int n = poll(fds, err_ >= 0 ? 2 : 1, idleSeconds * 1000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Kill();
      return -1;
    }
    // Both pipes are watched together: a child stuck on a full error pipe would otherwise never
    // produce the output awaited here. Error output also restarts the idle time.
    if (err_ >= 0 && fds[1].revents) ReadErrors();
    if (fds[0].revents) {
      ssize_t got = read(out_, buffer, size);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }
  return 0;
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (out_ >= 0) {  // a child still writing gets EPIPE instead of blocking
    close(out_);
    out_ = -1;
  }
  // Drain what is left of the error output so the child never blocks on it.
  while (err_ >= 0) ReadErrors();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only sends the signal; pid_ stays set so that Wait can still reap the child.
void ChildProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace backend
