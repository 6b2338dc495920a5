/*
 * Makes short audio and video files for tests by running ffmpeg on its generated sources. Both
 * makers build an argument list and pass it to one runner, which waits for the child process to
 * end.
 */
#include "AudioFixtures.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

bool RunFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal counts as a failure too, not just a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool MakeToneFile(const std::string& path, double seconds) {
  return RunFfmpeg({"-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                    path});
}

bool MakeVideoFile(const std::string& path, double seconds, bool withSound) {
  const std::string duration = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=10:duration=" + duration};
  if (withSound) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=" + duration,
                 "-c:a", "aac", "-ac", "2"});
  }
  args.insert(args.end(), {"-c:v", "mpeg4", "-shortest", path});
  return RunFfmpeg(args);
}
