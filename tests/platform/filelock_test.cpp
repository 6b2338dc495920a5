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
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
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

// Settings files (INI profiles, registry keys) larger than any real one are neither read nor
// rewritten: reads give the defaults as for a missing file, writes fail and leave the file, and
// each refusal is reported with the size found. One at the limit is read and written as ever.
std::vector<std::pair<std::string, uint64_t>> g_reports;

TEST(SettingsFiles, OneLargerThanTheLimitIsNeitherReadNorRewritten) {
  g_reports.clear();
  platform::SetOversizedSettingsFileReport(
      [](const std::string& path, uint64_t size) { g_reports.emplace_back(path, size); });
  ScratchFolder dir;
  const std::string ini = dir.file("config.ini");
  const std::wstring file = text::FromUtf8(ini);
  // A comment line fills the file to the limit exactly.
  std::string text = "[S]\nk=v\n;";
  text.append(platform::kMaxSettingsFileBytes - text.size(), 'c');
  WriteFileBytes(ini, text);
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"default", file), L"v");
  EXPECT_TRUE(g_reports.empty());

  WriteFileBytes(ini, text + "c");
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"default", file), L"default");
  EXPECT_EQ(WritePrivateProfileStringW(L"S", L"k", L"new", file), 0);
  EXPECT_EQ(ReadFileBytes(ini), text + "c");
  const std::pair<std::string, uint64_t> refused{ini, platform::kMaxSettingsFileBytes + 1};
  EXPECT_EQ(g_reports, (std::vector<std::pair<std::string, uint64_t>>{refused, refused}));

  // A registry key whose values file grew past the limit reads as empty and keeps its file.
  ScopedEnv user("QELAT_REGISTRY_USER", dir.file("registry"));
  const wchar_t kKey[] = L"Software\\QelATConvert";
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kKey, L"uid", L"0123456789ABCDEF"));
  std::string values;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("registry")))
    if (e.is_regular_file()) values = e.path().string();
  ASSERT_FALSE(values.empty());
  const std::string grown =
      ReadFileBytes(values) + std::string(platform::kMaxSettingsFileBytes, '#');
  WriteFileBytes(values, grown);
  std::wstring uid;
  EXPECT_FALSE(RegGetString(RegRoot::CurrentUser, kKey, L"uid", uid));
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, kKey, L"uid", L"FEDCBA9876543210"));
  EXPECT_EQ(ReadFileBytes(values), grown);
  EXPECT_EQ(g_reports.size(), 4u);
  platform::SetOversizedSettingsFileReport(nullptr);
}

}  // namespace
