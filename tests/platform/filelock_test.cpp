#include "platform/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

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

// The descriptor a parked writer tells the test through (see KillAWriterInsideItsWrite).
int g_parkedTell = -1;

void ParkUntilKilled(int) {
  const char parked = 'p';
  (void)!::write(g_parkedTell, &parked, 1);
  for (;;) ::pause();
}

// Starts a registry writer that stops inside its write of the temporary file and kills it
// there: a file size limit of cut bytes ends the write short, and the signal that brings parks
// the writer until the kill. False when the writer ended without reaching the write.
bool KillAWriterInsideItsWrite(const std::wstring& value, rlim_t cut) {
  int tell[2];
  if (::pipe2(tell, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(tell[0]);
    g_parkedTell = tell[1];
    struct sigaction park {};
    park.sa_handler = ParkUntilKilled;
    ::sigaction(SIGXFSZ, &park, nullptr);
    const rlimit limit{cut, cut};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RegSetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", value);
    ::_exit(1);  // written whole: never parked
  }
  ::close(tell[1]);
  char parked = 0;
  ssize_t n;
  while ((n = ::read(tell[0], &parked, 1)) < 0 && errno == EINTR) {
  }
  ::close(tell[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return n == 1;
}

// Writers killed mid-write leave temporary files in the key folders; a sweep removes them all
// and every value written whole is still there.
TEST(TempFiles, LeftoversOfKilledRegistryWritersAreSwept) {
  ScratchFolder root;
  ScopedEnv user("QELAT_REGISTRY_USER", root.path());
  const std::wstring big(200000, L'v');
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", big));
  // Killed at different points of the write, each of a value that must never land.
  const std::wstring other(200000, L'k');
  const rlim_t cuts[] = {1, 4096, 65537, 150000, 199999};
  for (const rlim_t cut : cuts) ASSERT_TRUE(KillAWriterInsideItsWrite(other, cut)) << cut;
  const int left = CountTempFiles(root.path());
  EXPECT_EQ(left, int(std::size(cuts)));
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    if (platform::IsTempFileName(e.path().filename().string())) MakeOld(e.path().string());
  EXPECT_EQ(platform::SweepStaleTempFiles(root.path(), true), left);
  EXPECT_EQ(CountTempFiles(root.path()), 0);
  std::wstring value;
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, L"Software\\QelATConvert", L"Big", value));
  EXPECT_EQ(value, big);
}

}  // namespace
