#include "platform/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/registry.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

int CountTempFiles(const std::string& folder) {
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    count += platform::IsTempFileName(e.path().filename().string()) ? 1 : 0;
  return count;
}

void MakeOld(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TempFiles, NamesAreRecognisedAndOnlyThoseAreSwept) {
  struct Case {
    const char* name;
    bool temp;
  } cases[] = {
      {".values.tmpAb12Z9", true},  {".config.ini.tmpXyZ123", true}, {"config.ini", false},
      {".values", false},           {"values.tmpAb12Z9", false},     {".values.tmpAb12Z", false},
      {".values.tmpAb12Z!", false}, {".tmpAb12Z9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsTempFileName(c.name), c.temp) << c.name;

  ScratchFolder dir;
  for (const auto& c : cases) {
    WriteFileBytes(dir.file(c.name), "x");
    MakeOld(dir.file(c.name));
  }
  EXPECT_EQ(platform::SweepStaleTempFiles(dir.path(), false), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.temp) << c.name;
}

TEST(TempFiles, AWriterStillAtWorkKeepsItsFile) {
  ScratchFolder dir;
  std::string live, fresh;
  const int held = platform::CreateTempBeside(dir.file("config.ini"), live);
  ASSERT_GE(held, 0);
  MakeOld(live);  // old but locked: a writer holds it
  const int recent = platform::CreateTempBeside(dir.file("config.ini"), fresh);
  ASSERT_GE(recent, 0);
  ::close(recent);  // unlocked but seconds old: it may have just been made
  EXPECT_EQ(platform::SweepStaleTempFiles(dir.path(), false), 0);
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(fresh));
  ::close(held);
  MakeOld(live);
  EXPECT_EQ(platform::SweepStaleTempFiles(dir.path(), false), 1);
  EXPECT_FALSE(fs::exists(live));
}

// Writers killed mid-write leave temporary files in the key folders; a sweep removes them all
// and every value written whole is still there.
TEST(TempFiles, LeftoversOfKilledRegistryWritersAreSwept) {
  ScratchFolder root;
  ScopedEnv user("QELAT_REGISTRY_USER", root.path());
  const std::wstring big(200000, L'v');  // long enough to be killed while writing
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", big));
  std::mt19937 random(3);
  // Kills land at random moments; go on until some landed inside a write (a few in a hundred).
  for (int round = 0; round < 400 && (round < 40 || CountTempFiles(root.path()) == 0); ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) RegSetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", big);
    }
    ::usleep(std::uniform_int_distribution<int>(1000, 30000)(random));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  const int left = CountTempFiles(root.path());
  EXPECT_GT(left, 0) << "no writer was killed mid-write";
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    if (platform::IsTempFileName(e.path().filename().string())) MakeOld(e.path().string());
  EXPECT_EQ(platform::SweepStaleTempFiles(root.path(), true), left);
  EXPECT_EQ(CountTempFiles(root.path()), 0);
  std::wstring value;
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", value));
  EXPECT_EQ(value, big);
}

}  // namespace
