/*
 * Checks which addresses count as web addresses and that OpenUrl passes one to the launcher
 * unchanged. The second test puts a fake xdg-open first in PATH, points the desktop's data and
 * configuration folders at an empty one, and reads back the arguments the script recorded. The
 * environment belongs to the whole process, so every changed variable is saved and restored.
 */
#include "common/OpenUrl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "common/support/TestServer.h"

namespace fs = std::filesystem;

TEST(OpenUrl, OnlyWebAddressesQualify) {
  struct Case {
    const wchar_t* url;
    bool web;
  } cases[] = {
      {L"https://127.0.0.1/help", true},
      {L"HTTP://127.0.0.1/", true},
      {L"http://", false},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)", false},
      {L"/usr/bin/xterm", false},
      {L"https://a/\nb", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebUrl(c.url), c.web) << c.url;
}

// With no desktop handler registered, the address goes to xdg-open as one argument.
TEST(OpenUrl, HandsTheAddressToTheLauncherAsOneArgument) {
  common_test::TempDir dir;
  const fs::path bin = dir.path() / "bin", empty = dir.path() / "empty", log = dir.path() / "args";
  fs::create_directories(bin);
  fs::create_directories(empty);
  {
    std::ofstream script(bin / "xdg-open");
    // The shell's printf repeats its format, so the log holds the argument count and then each
    // argument, each followed by a bar. Writing to .tmp and renaming keeps the waiting loop from
    // reading half a log.
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << log.string() << ".tmp && mv "
           << log.string() << ".tmp " << log.string() << "\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Each variable is put back when the test ends.
  struct SavedEnv {
    std::string name, value;
    bool had;
    // The flag tells an unset variable from an empty one, so an unset one is removed again and not
    // left empty.
    ~SavedEnv() { had ? setenv(name.c_str(), value.c_str(), 1) : unsetenv(name.c_str()); }
  };
  std::vector<std::unique_ptr<SavedEnv>> saved;
  auto set = [&](const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // Saving has to come before setenv: the temporary SavedEnv is destroyed at the end of this
    // statement and writes the old value back, which changes nothing only while the old value is
    // still in place.
    saved.push_back(std::make_unique<SavedEnv>(SavedEnv{name, old ? old : "", old != nullptr}));
    setenv(name, value.c_str(), 1);
  };
  set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    set(var, empty.string());
  const fs::path marker = dir.path() / "pwned";

  OpenUrl(L"file:///etc/passwd");
  // A shell would split this at the blank and the semicolon, run touch and expand $(id). The
  // marker file would then exist and the recorded text would differ.
  OpenUrl(L"https://127.0.0.1/a b;touch " + marker.wstring() + L"&x=$(id)");
  // The launcher runs on its own; its log appears whole (it is renamed into place).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Looks every 25 ms for at most 30 seconds and goes on as soon as the log appears.
  while (!fs::exists(log) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(log)) << "the launcher never ran";

  std::ifstream in(log);
  std::string args((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(args, "1|https://127.0.0.1/a b;touch " + marker.string() + "&x=$(id)|");
  EXPECT_FALSE(fs::exists(marker));
}
