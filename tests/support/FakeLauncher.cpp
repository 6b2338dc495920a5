/*
 * Puts a script named xdg-open first on PATH and points the XDG data and configuration variables
 * at an empty folder.
 */
#include "support/FakeLauncher.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

FakeLauncher::FakeLauncher(const ScratchFolder& folder) : log_(folder.file("opened")) {
  std::filesystem::create_directories(folder.file("bin"));
  std::filesystem::create_directories(folder.file("empty"));
  // The '%s' format writes the address unchanged, even with percent signs in it, and ">" keeps
  // just the latest one.
  WriteFileBytes(folder.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > " + log_ + "\n");
  chmod(folder.file("bin/xdg-open").c_str(), 0700);
  const char* path = std::getenv("PATH");
  env_.push_back(
      std::make_unique<ScopedEnv>("PATH", folder.file("bin") + ":" + (path ? path : "")));
  for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    env_.push_back(std::make_unique<ScopedEnv>(var, folder.file("empty")));
}

std::string FakeLauncher::Opened() const { return ReadFileBytes(log_); }

void FakeLauncher::Forget() const { std::remove(log_.c_str()); }
