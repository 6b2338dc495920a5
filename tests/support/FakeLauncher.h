#pragma once
// A URI launcher on PATH that records the address it was asked to open (the desktop's own
// handlers are hidden meanwhile, so the program's OpenUrl reaches it). Lives as long as the
// object; the program's environment is restored afterwards.
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

class FakeLauncher {
 public:
  explicit FakeLauncher(const ScratchFolder& folder);
  // The last address opened; empty when none was.
  std::string Opened() const;
  void Forget() const;

 private:
  std::string log_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};
