#include "app/CrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <typeinfo>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// Everything the handler needs is prepared here, so it runs only async-signal-safe calls.
char g_dumpPath[4096];
char g_selfPath[4096];
std::atomic<bool> g_crashing{false};
constexpr char kSentPrefix[] = "sent:";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= size_t(n);
  }
}
void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

// Hex without leading zeros into buf (at least 17 bytes).
const char* Hex(uint64_t v, char* buf) {
  char tmp[17];
  int n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v && n < 16);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = '\0';
  return buf;
}
const char* Dec(uint64_t v, char* buf) {
  char tmp[21];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = '\0';
  return buf;
}

// sender: the process that sent the signal (then there is no faulting address), or -1.
void WriteDump(const char* cause, uint64_t code, uint64_t address, long sender = -1) {
  if (!g_dumpPath[0]) return;
  int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  fchmod(fd, 0600);  // an older dump may have had other bits
  char buf[32];
  WriteText(fd, "cause: ");
  WriteText(fd, cause);
  if (sender >= 0) {
    WriteText(fd, " sent by process ");
    WriteText(fd, Dec(uint64_t(sender), buf));
  }
  WriteText(fd, "\ncode: ");
  WriteText(fd, Dec(code, buf));
  if (sender >= 0) {
    WriteText(fd, "\naddress: none");
  } else {
    WriteText(fd, "\naddress: 0x");
    WriteText(fd, Hex(address, buf));
  }
  WriteText(fd, "\nprocess: ");
  WriteText(fd, Dec(uint64_t(getpid()), buf));
  WriteText(fd, "\nthread: ");
  WriteText(fd, Dec(uint64_t(syscall(SYS_gettid)), buf));
  WriteText(fd, "\nbacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "maps:\n");
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(maps, chunk, sizeof chunk)) > 0) WriteAll(fd, chunk, size_t(n));
    close(maps);
  }
  close(fd);
}

// The message comes from a new process of this program, started with _Fork and execve only.
// Its last argument is the address in hex, or "sent:" and the sender's process id. Not fork:
// it takes the allocator's locks (and runs the libraries' fork handlers), which the code the
// signal interrupted may hold, and the handler would wait for them for ever.
void StartCrashMessage(uint64_t code, uint64_t address, long sender = -1) {
  if (!g_selfPath[0]) return;
  char codeText[32], whereText[40];
  Hex(code, codeText);
  if (sender >= 0) {
    memcpy(whereText, kSentPrefix, sizeof kSentPrefix - 1);
    Dec(uint64_t(sender), whereText + sizeof kSentPrefix - 1);
  } else {
    Hex(address, whereText);
  }
  pid_t pid = _Fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    char* argv[] = {g_selfPath, const_cast<char*>(kCrashMessageSwitch), codeText, whereText,
                    nullptr};
    execve(g_selfPath, argv, environ);
    _exit(127);
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (!g_crashing.exchange(true)) {
    process::EndRunningTools();
    // A signal another process sent (kill, sigqueue, tgkill) has no faulting address: si_addr
    // would read the sender's pid and uid.
    const bool sent = info && info->si_code <= 0;
    const long sender = sent ? long(info->si_pid) : -1;
    uint64_t address = info && !sent ? uint64_t(uintptr_t(info->si_addr)) : 0;
    const char* name = sig == SIGSEGV   ? "SIGSEGV"
                       : sig == SIGBUS  ? "SIGBUS"
                       : sig == SIGILL  ? "SIGILL"
                       : sig == SIGFPE  ? "SIGFPE"
                       : sig == SIGABRT ? "SIGABRT"
                       : sig == SIGSYS  ? "SIGSYS"
                                        : "SIGTRAP";
    WriteDump(name, uint64_t(sig), address, sender);
    StartCrashMessage(uint64_t(sig), address, sender);
  }
  // End the process the way the signal would have (it is blocked while this handler runs).
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnTerminate() {
  if (!g_crashing.exchange(true)) {
    process::EndRunningTools();
    std::string cause = "uncaught exception";
    if (auto* type = abi::__cxa_current_exception_type()) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
      cause += std::string(" ") + (demangled ? demangled : type->name());
      free(demangled);
      try {
        throw;
      } catch (const std::exception& e) {
        cause += std::string(": ") + e.what();
      } catch (...) {
      }
    }
    WriteDump(cause.c_str(), 0xE06D7363u, 0);  // the code such a crash is reported with
    StartCrashMessage(0xE06D7363u, 0);
  }
  signal(SIGABRT, SIG_DFL);
  abort();
}

void OnNewFailure() { throw std::bad_alloc(); }

}  // namespace

void InstallThreadCrashStack() { platform::InstallThreadSignalStack(); }

void InstallErrorPolicy() {
  ssize_t n = readlink("/proc/self/exe", g_selfPath, sizeof g_selfPath - 1);
  g_selfPath[n > 0 ? n : 0] = '\0';
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside the handler
  InstallThreadCrashStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
  std::set_new_handler(OnNewFailure);
}

void SetCrashDumpFolder(const std::wstring& folder) {
  std::string path = text::ToPathBytes(folder) + "/Error.tmp";
  if (folder.empty() || path.size() >= sizeof g_dumpPath) return;
  memcpy(g_dumpPath, path.c_str(), path.size() + 1);
}

std::wstring CrashMessageText(uint64_t code, uint64_t address) {
  std::wostringstream out;
  out << L"程序发生异常崩溃( code:" << std::hex << code << L" address:" << address << L" )";
  return out.str();
}

std::wstring CrashMessageTextFromArguments(const char* code, const char* where) {
  const uint64_t number = strtoull(code, nullptr, 16);
  if (strncmp(where, kSentPrefix, sizeof kSentPrefix - 1) != 0)
    return CrashMessageText(number, strtoull(where, nullptr, 16));
  std::wostringstream out;
  out << L"程序发生异常崩溃( code:" << std::hex << number << L" 信号由进程 " << std::dec
      << strtoull(where + sizeof kSentPrefix - 1, nullptr, 10) << L" 发送 )";
  return out.str();
}

void SetCrashMessageProgram(const std::string& path) {
  if (path.size() >= sizeof g_selfPath) return;
  memcpy(g_selfPath, path.c_str(), path.size() + 1);
}
