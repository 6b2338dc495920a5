/*
 * Checks how start-up picks, creates and cleans the application's folders. Each start-up test
 * points HOME and the XDG variables at scratch folders, calls InitAppEnvironment, then compares
 * the global folder variables with what is on disk. Those globals are shared by the whole process,
 * so the environment has to be set before the call. The scratch folders are declared before the
 * ScopedEnv objects so that they outlive them. Clean-up has two stages: InitAppEnvironment removes
 * stale writer files, and SweepEarlierRunLeftovers, called separately, clears the rest.
 */
#include "common/AppEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/ServiceKeys.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

// Returns the permission bits with setuid, setgid and sticky, without the file type. A path that
// cannot be read gives 0, so a missing folder fails a comparison with 0700.
mode_t ModeOf(const std::wstring& path) {
  struct stat st {};
  if (stat(text::ToUtf8(path).c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(AppEnv, FoldersFollowXdgAndArePrivate) {
  ScratchFolder home;
  ScopedEnv h("HOME", home.path());
  // A null value stands for an unset variable, which brings in the defaults below HOME:
  // .local/share and .cache.
  ScopedEnv d("XDG_DATA_HOME", nullptr);
  ScopedEnv c("XDG_CACHE_HOME", nullptr);
  ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv reg("QELAT_REGISTRY_USER", home.file("registry"));
  std::filesystem::create_directories(home.file("Bureau"));
  std::filesystem::create_directories(home.file(".config"));
  // The desktop folder has to come from this file, with $HOME expanded, since a plain default
  // would not be called Bureau.
  WriteFileBytes(home.file(".config/user-dirs.dirs"),
                 "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");

  // A leftover value makes the reload visible: if start-up skipped the service keys, this text
  // would still be there.
  g_speechAppId = "stale";
  ASSERT_TRUE(InitAppEnvironment()) << text::ToUtf8(GetAppEnvironmentError());
  // The service keys were reloaded from the language data (none beside the test program).
  EXPECT_EQ(g_speechAppId.Get(), "");
  EXPECT_EQ(g_appDataFolder, home.wpath() + L"/.local/share/QelATConvert");
  EXPECT_EQ(g_tempFolder, home.wpath() + L"/.cache/QelATConvert");
  EXPECT_EQ(g_desktopFolder, home.wpath() + L"/Bureau");
  EXPECT_EQ(ModeOf(g_appDataFolder), 0700u);
  EXPECT_EQ(ModeOf(g_tempFolder), 0700u);
  char exe[4096] = {};
  // readlink adds no terminating zero, so the buffer is zeroed and its last byte is kept out of
  // reach.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(g_programFolder, text::FromUtf8(std::filesystem::path(exe).parent_path().string()));
  EXPECT_FALSE(g_isPreVista);
  EXPECT_EQ(GetAppDataPath(L"config.ini"), g_appDataFolder + L"/config.ini");

  // Again with the folders there already (and too open): no error, mode tightened.
  chmod(text::ToUtf8(g_tempFolder).c_str(), 0755);
  ASSERT_TRUE(InitAppEnvironment());
  EXPECT_EQ(ModeOf(g_tempFolder), 0700u);
}

TEST(AppEnv, XdgVariablesMoveTheFoldersAndDesktopFallsBackToHome) {
  ScratchFolder home, data, cache;
  ScopedEnv h("HOME", home.path());
  ScopedEnv d("XDG_DATA_HOME", data.path());
  // The trailing slash must not show up twice in g_tempFolder.
  ScopedEnv c("XDG_CACHE_HOME", cache.path() + "/");
  // With no user-dirs.dirs to read, the desktop falls back to the home folder itself.
  ScopedEnv cfg("XDG_CONFIG_HOME", home.file("nothing-here"));
  ASSERT_TRUE(InitAppEnvironment());
  EXPECT_EQ(g_appDataFolder, data.wpath() + L"/QelATConvert");
  EXPECT_EQ(g_tempFolder, cache.wpath() + L"/QelATConvert");
  EXPECT_EQ(g_desktopFolder, home.wpath());
}

TEST(AppEnv, StartUpSweepsTemporaryFilesAKilledWriterLeft) {
  ScratchFolder home;
  ScopedEnv h("HOME", home.path());
  ScopedEnv d("XDG_DATA_HOME", nullptr);
  ScopedEnv c("XDG_CACHE_HOME", nullptr);
  ScopedEnv reg("QELAT_REGISTRY_USER", home.file("registry"));
  const std::string data = home.file(".local/share/QelATConvert");
  const std::string key = home.file("registry/Software/QelATConvert");
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(key);
  // Both follow the pattern of a dot, the target name, .tmp and six characters: one beside a
  // settings file, one inside a registry key folder.
  const std::string leftovers[] = {data + "/.config.ini.tmpAb12Z9", key + "/.values.tmpQq77aa"};
  // Leaves the access time alone and sets the modification time one minute back, so the files look
  // abandoned rather than in use.
  const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
  for (const auto& path : leftovers) {
    // Written before the time is set, because writing would make the file new again.
    WriteFileBytes(path, "half a file");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  }
  // A finished file with a current time and no temporary name, which has to survive.
  WriteFileBytes(data + "/config.ini", "[Setting]\n");
  ASSERT_TRUE(InitAppEnvironment());
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(data + "/config.ini"));
}

TEST(AppEnv, TheMainWindowsStartSweepsWhatAnEarlierRunLeft) {
  ScratchFolder home, outside;
  ScopedEnv h("HOME", home.path());
  ScopedEnv d("XDG_DATA_HOME", nullptr);
  ScopedEnv c("XDG_CACHE_HOME", nullptr);
  ScopedEnv reg("QELAT_REGISTRY_USER", home.file("registry"));
  ASSERT_TRUE(InitAppEnvironment());
  const std::string data = text::ToPathBytes(g_appDataFolder);
  const std::string work = text::ToPathBytes(g_tempFolder);
  std::filesystem::create_directories(work + "/split");
  std::filesystem::create_directories(data + "/installers");
  // In the data folder only names ending in .upd and toolbox.dat.tmp go, so the finished downloads
  // beside them are listed here. The last entry lies outside both folders and is the target of the
  // link below.
  const std::string kept[] = {
      data + "/config.ini",  data + "/record.wav",          data + "/cd.dat",
      data + "/toolbox.dat", data + "/installers/tool.run", outside.file("target")};
  // Everything planted in the work folder is to go, including a file one level down and a symbolic
  // link.
  const std::string gone[] = {work + "/v2a.mp3",
                              work + "/new_codec.pcm",
                              work + "/setup-a1B2c3",
                              work + "/split/part-1.pcm",
                              work + "/link",
                              data + "/QelATConvertSetup.exe.upd",
                              data + "/QelATConvertSetup.exe.sig.upd",
                              data + "/installers/tool.run.upd",
                              data + "/toolbox.dat.tmp"};
  for (const auto& path : kept) WriteFileBytes(path, "kept");
  for (const auto& path : gone) {
    if (path.ends_with("/link"))
      std::filesystem::create_symlink(outside.file("target"), path);
    else
      WriteFileBytes(path, "left over");
  }
  // A later start beside a live main window sweeps nothing of it.
  ASSERT_TRUE(InitAppEnvironment());
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  for (const auto& path : gone)
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;

  SweepEarlierRunLeftovers();
  for (const auto& path : gone)
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
  // Also proves that the sweep removed the link without touching the file it points to.
  for (const auto& path : kept) EXPECT_EQ(ReadFileBytes(path), "kept") << path;
  // The file inside was removed but its folder stays.
  EXPECT_TRUE(std::filesystem::is_directory(work + "/split"));
}

// HOME set to the root counts as no home, and the relative cache path is no use either, so
// start-up has to fail.
TEST(AppEnv, NoHomeFailsStartUpInsteadOfUsingTheRoot) {
  ScopedEnv h("HOME", "/");
  ScopedEnv d("XDG_DATA_HOME", nullptr);
  ScopedEnv c("XDG_CACHE_HOME", "relative/cache");
  EXPECT_FALSE(InitAppEnvironment());
  EXPECT_FALSE(GetAppEnvironmentError().empty());
  // Earlier tests in this process may have filled the global, so a failed start must also clear
  // it.
  EXPECT_EQ(g_appDataFolder, L"");
  EXPECT_EQ(GetAppDataPath(L"conver.log"), L"");  // never "/conver.log"
  EXPECT_FALSE(std::filesystem::exists("/QelATConvert"));
}

// An empty folder gives the bare name, with no leading slash that would move the file to the root.
// Separators inside the name are left alone.
TEST(AppEnv, PathJoinPutsExactlyOneSeparator) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"/a/b", L"c.txt", L"/a/b/c.txt"},
      {L"/a/b/", L"c.txt", L"/a/b/c.txt"},
      {L"", L"c.txt", L"c.txt"},
      {L"/a", L"tools/ffprobe", L"/a/tools/ffprobe"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathJoin(c.folder, c.name), c.expected) << c.folder;
}

}  // namespace
