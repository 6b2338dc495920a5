#include "platform/thread.h"

#include <signal.h>

#include <cstdlib>

namespace platform {
namespace {

// Room for the crash handler's own frames and the backtrace it writes.
constexpr size_t kSignalStackSize = 64 * 1024;

struct ThreadSignalStack {
  void* memory = nullptr;
  ~ThreadSignalStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0) free(memory);
  }
};
thread_local ThreadSignalStack t_signalStack;

}  // namespace

void InstallThreadSignalStack() {
  if (t_signalStack.memory) return;
  stack_t ss{};
  ss.ss_sp = malloc(kSignalStackSize);
  if (!ss.ss_sp) return;
  ss.ss_size = kSignalStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    free(ss.ss_sp);
    return;
  }
  t_signalStack.memory = ss.ss_sp;
}

}  // namespace platform
