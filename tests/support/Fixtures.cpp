/*
 * Runs command-line tools without a shell and builds the audio fixtures on top of that. RunProgram
 * does the spawning, output capture and reaping; the makers turn its result into a path or an
 * empty string. The readers of /proc work on their own.
 */
#include "support/Fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

bool RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 stay
  // open there.
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // While the parent held this write end, the read loop would never see the end of the output.
    close(pipeFds[1]);
    output->clear();
    char buffer[4096];
    ssize_t n;
    // Reading comes before waitpid, because a child that fills the pipe blocks until someone
    // empties it.
    while (rc == 0 &&
           ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) output->append(buffer, n);
    close(pipeFds[0]);
  }
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal counts as failed too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeSpeechWav(const std::string& folder, const std::string& text,
                          const std::string& name, int wordsPerMinute) {
  const std::string raw = folder + "/." + name + ".espeak.wav";
  const std::string out = folder + "/" + name;
  bool ok = RunProgram({"espeak-ng", "-v", "en-us", "-s", std::to_string(wordsPerMinute), "-w", raw,
                        text}) &&
            RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", raw, "-ac", "1", "-ar",
                        "16000", "-c:a", "pcm_s16le", out});
  // The intermediate file goes whether or not the conversion worked.
  unlink(raw.c_str());
  return ok ? out : std::string();
}

std::string MakeToneWav(const std::string& folder, double seconds, int frequency,
                        const std::string& name) {
  const std::string out = folder + "/" + name;
  std::ostringstream source;
  source << "sine=frequency=" << frequency << ":sample_rate=16000:duration=" << seconds;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v",         "error", "-y", "-f",
                                   "lavfi",  "-i",       source.str(), "-ac",   "1"};
  // For other extensions the codec is left to ffmpeg, as 16-bit PCM would not suit an ".mp3".
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
    argv.push_back("-c:a");
    argv.push_back("pcm_s16le");
  }
  argv.push_back(out);
  return RunProgram(argv) ? out : std::string();
}

double MediaDuration(const std::string& path) {
  std::string output;
  if (!RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                   "default=noprint_wrappers=1:nokey=1", path},
                  &output))
    return -1;
  return atof(output.c_str());
}

// For "VmRSS:   5120 kB", atol skips the blanks and stops at the unit, giving 5120.
long ProcessKilobytes(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return -1;
}

std::string ReadProcessFile(const std::string& path) {
  return ReadProcessFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::string ReadProcessFile(int fd) {
  if (fd < 0) return "";
  std::string bytes;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) bytes.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  // A failed read leaves got at -1 and discards the partial text, so callers never take half a
  // file for a whole one.
  return got < 0 ? "" : bytes;
}

}  // namespace testsupport
