/*
 * Checks what the system queries report about the running machine, and the default browser read
 * from a scratch mimeapps.list.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/ScratchFolder.h"

namespace {

TEST(SysInfo, OsNameAndBitness) {
  std::wstring name;
  ASSERT_TRUE(GetOsVersionName(name));
  EXPECT_FALSE(name.empty());
  // Room for five means four characters and the terminator, so the copy is cut, not refused.
  wchar_t small[5];
  ASSERT_TRUE(GetOsVersionName(small, 5));
  EXPECT_EQ(std::wstring(small), name.substr(0, 4));
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  if (std::string(u.machine) == "x86_64" || std::string(u.machine) == "aarch64") {
    EXPECT_EQ(GetOsBits(), 64);
    EXPECT_TRUE(IsWow64());
  }
  EXPECT_FALSE(IsPreVista());
  EXPECT_FALSE(GetErrorMessageText(ENOENT).empty());
}

TEST(SysInfo, DefaultBrowserFromMimeApps) {
  ScratchFolder config;
  ScopedEnv c("XDG_CONFIG_HOME", config.path());
  WriteFileBytes(
      config.file("mimeapps.list"),
      "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
      "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop;chromium.desktop;\n");
  // The first entry under Default Applications wins, without its .desktop ending; the added
  // association and chromium are passed over.
  std::wstring name;
  ASSERT_TRUE(GetDefaultBrowserName(name));
  EXPECT_EQ(name, L"firefox-esr");
}

}  // namespace
