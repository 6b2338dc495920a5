#pragma once
// Child processes.
//
// Programs start from an argument list, never through a shell, so no argument is ever
// re-parsed. The child reads /dev/null as its input and runs in a process group of its own; a
// time-out or a cancel ends that whole group (SIGTERM, then SIGKILL). A tool the program waits
// for dies with the program (parent-death signal), and EndRunningTools ends the groups of those
// running when the program crashes.
// Output is read while the child runs, so a child never stalls on a full pipe.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace process {

enum class Output { Discard, Capture };

struct RunOptions {
  Output stdoutMode = Output::Discard;
  Output stderrMode = Output::Discard;
  // Bytes kept of each captured stream; anything beyond is still read, then dropped.
  size_t outputCap = 4 * 1024 * 1024;
  // Milliseconds the child may run; negative means no limit.
  int timeoutMs = -1;
  // Polled while the child runs; setting it from any thread ends the child.
  const std::atomic<bool>* cancel = nullptr;
  // Time a child gets between SIGTERM and SIGKILL.
  int termGraceMs = 500;
};

enum class RunStatus {
  Exited,       // ended by itself: exitCode
  Signaled,     // killed by a signal it did not expect from us: signal
  TimedOut,     // ended by us after timeoutMs
  Cancelled,    // ended by us because *cancel became true
  StartFailed,  // never ran: error holds the errno (ENOENT for a missing program)
};

struct RunResult {
  RunStatus status = RunStatus::StartFailed;
  int exitCode = -1;
  int signal = 0;
  int error = 0;
  std::string out;  // captured standard output
  std::string err;  // captured standard error
  bool outTruncated = false;
  bool errTruncated = false;

  bool ExitedWith(int code) const { return status == RunStatus::Exited && exitCode == code; }
};

// argv[0] is the program: a path, or a bare name looked up in PATH. Arguments are UTF-8
// (text::ToPathBytes for wide paths).
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Ends (SIGKILL) the process groups of the tools Run is waiting for now. Async-signal-safe:
// for the crash handler.
void EndRunningTools();

// Starts a program the caller does not wait for (installers, the uninstaller, the crash
// message): its own session, input and output on /dev/null, reaped in the background.
// True when the program started; *pid receives its process id when given.
bool StartDetached(const std::vector<std::string>& argv, int* pid = nullptr);
// The same, with a handle that tells when the program ends (-1 when the system offers none);
// the caller closes it with CloseDetachedEnd.
bool StartDetached(const std::vector<std::string>& argv, int* pid, int* endHandle);
// Waits until the program behind the handle has ended (true; also for the handle -1) or until
// *cancel becomes true (false), which is checked every 50 ms.
bool WaitForDetachedEnd(int endHandle, const std::atomic<bool>* cancel);
void CloseDetachedEnd(int endHandle);

// The program's helper tools (L"ffprobe", L"ffmpeg", ...): the executable <programFolder>/tools/
// <name>, else the first executable <dir>/<name> of PATH's absolute folders. The result is an
// absolute path, or empty when nothing was found. An empty programFolder searches PATH only.
std::wstring FindToolIn(const std::wstring& programFolder, const std::wstring& name);
// The same with the running program's folder (g_programFolder).
std::wstring FindTool(const std::wstring& name);

}  // namespace process
