// Installers run only with a good detached signature, made here by the openssl command under a key
// of the test's own; what is refused goes at once, and memory stays small for a large installer.
#include "online/InstallerLaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/AppEnv.h"
#include "platform/text.h"
#include "support/Fixtures.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;

namespace {

// One field of /proc/self/status in KiB.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

bool WaitForFile(const std::string& path, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class InstallerLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appDataFolder = data_.wpath();
    g_tempFolder = work_.wpath();
    key_ = keys_.file("installer.pem");
    const std::string publicDer = keys_.file("public.der");
    ASSERT_TRUE(RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                            "rsa_keygen_bits:2048", "-out", key_}));
    ASSERT_TRUE(RunProgram(
        {"openssl", "pkey", "-in", key_, "-pubout", "-outform", "DER", "-out", publicDer}));
    std::string base64;
    ASSERT_TRUE(RunProgram({"openssl", "base64", "-A", "-in", publicDer}, &base64));
    WriteFileBytes(data_.file("service.ini"), "[Credentials]\nInstallerPublicKey=" + base64 + "\n");
  }

  // An installer script that leaves a marker when it runs, padded with `padding` bytes of
  // comment after its exit so the shell never reads them.
  std::string WriteInstaller(const std::string& name, size_t padding = 0) {
    const std::string path = data_.file(name);
    std::ofstream out(path, std::ios::binary);
    out << "#!/bin/sh\necho ran > '" << Marker() << "'\nexit 0\n#";
    const std::string block(1 << 20, 'x');
    for (size_t left = padding; left > 0; left -= std::min(left, block.size()))
      out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
    out.close();
    ::chmod(path.c_str(), 0700);
    return path;
  }
  bool Sign(const std::string& file, const std::string& signature) {
    return RunProgram({"openssl", "dgst", "-sha256", "-sign", key_, "-out", signature, file});
  }
  std::string Marker() const { return work_.file("installer-ran"); }
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path()))
      if (entry.path().filename() != "installer-ran") names.push_back(entry.path().filename());
    return names;
  }

  testsupport::SavedAppFolders saved_;
  ScratchFolder data_, work_, keys_;
  std::string key_;
};

TEST_F(InstallerLaunchTest, ALargeSignedInstallerIsCheckedAsAStreamAndRunsFromItsPrivateCopy) {
  const std::string installer = WriteInstaller("setup.bin", size_t(256) << 20);
  ASSERT_TRUE(Sign(installer, installer + ".sig"));
  // Peak memory from here on: the check must not hold the installer.
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long before = StatusKib("VmRSS");
  ASSERT_TRUE(StartVerifiedInstaller(text::FromPathBytes(installer)));
  const long peak = StatusKib("VmHWM");
  EXPECT_LT(peak - before, 32 * 1024) << "resident memory grew by " << (peak - before) << " KiB";
  EXPECT_TRUE(WaitForFile(Marker(), 60));
  // The copy that ran is the signed file, byte for byte, in the work folder.
  const std::vector<std::string> copies = WorkFiles();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("setup-", 0), 0u) << copies[0];
  EXPECT_TRUE(RunProgram({"cmp", "-s", installer, work_.file(copies[0])}));
  EXPECT_EQ(fs::status(work_.file(copies[0])).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(InstallerLaunchTest, ARefusedInstallerNeverRunsAndIsRemovedWithItsSignature) {
  struct Case {
    const char* name;
    std::function<void(const std::string& installer)> spoil;
  } cases[] = {
      {"signature of other bytes",
       [&](const std::string& installer) {
         WriteFileBytes(keys_.file("other"), "other bytes");
         ASSERT_TRUE(Sign(keys_.file("other"), installer + ".sig"));
       }},
      {"installer changed after signing",
       [&](const std::string& installer) {
         ASSERT_TRUE(Sign(installer, installer + ".sig"));
         std::ofstream(installer, std::ios::app) << "\necho more\n";
       }},
      {"no signature", [](const std::string&) {}},
      {"empty signature",
       [](const std::string& installer) { WriteFileBytes(installer + ".sig", ""); }},
      {"signature larger than any",
       [&](const std::string& installer) {
         ASSERT_TRUE(Sign(installer, installer + ".sig"));
         WriteFileBytes(installer + ".sig",
                        ReadFileBytes(installer + ".sig") + std::string(8192, 'A'));
       }},
      {"installer over 1 GiB",
       [&](const std::string& installer) {
         ASSERT_TRUE(Sign(installer, installer + ".sig"));
         ASSERT_EQ(::truncate(installer.c_str(), (off_t(1) << 30) + 1), 0);  // sparse
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installer = WriteInstaller("setup.bin");
    c.spoil(installer);
    EXPECT_FALSE(StartVerifiedInstaller(text::FromPathBytes(installer)));
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(installer + ".sig"));
    EXPECT_TRUE(WorkFiles().empty());
  }
  // A folder in the installer's place is refused too (and left: it is not a download).
  fs::create_directory(data_.file("folder.bin"));
  EXPECT_FALSE(StartVerifiedInstaller(text::FromPathBytes(data_.file("folder.bin"))));
  // Nothing would tell that a refused installer started after all (it would run detached), so
  // the refused ones above get a short while to leave their mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Marker()));
}

}  // namespace
