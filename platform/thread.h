#pragma once
// Threads the program starts. Each one takes an alternate signal stack before its work, so a
// fault on it (a stack overflow too) still reaches the crash handler.
#include <thread>
#include <utility>

namespace platform {

// Gives the calling thread its own alternate signal stack (once); the stack is given back when
// the thread ends.
void InstallThreadSignalStack();

template <typename Fn>
std::thread StartThread(Fn&& fn) {
  return std::thread([fn = std::forward<Fn>(fn)]() mutable {
    InstallThreadSignalStack();
    fn();
  });
}

}  // namespace platform
