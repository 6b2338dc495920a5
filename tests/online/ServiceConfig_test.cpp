// The service configuration "cd.dat": the size limit and its defaults.
#include "online/ServiceConfig.h"

#include <gtest/gtest.h>

#include "common/AppEnv.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

// Points the program's data folder at an empty scratch folder for each test. The folder is a
// process-wide global and the configuration is cached, so both are put back afterwards; otherwise
// a limit read here could carry over into a later test.
class ServiceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_appDataFolder;
    g_appDataFolder = data_.wpath();
    // The cache is dropped only after the folder has changed, so the next read looks in the
    // scratch folder.
    ResetServiceConfigCache();
  }
  void TearDown() override {
    g_appDataFolder = saved_;
    ResetServiceConfigCache();
  }
  ScratchFolder data_;
  std::wstring saved_;
};

TEST_F(ServiceConfigTest, DefaultsWhileNoFileExists) {
  EXPECT_EQ(GetServiceConfigPath(), data_.wpath() + L"/cd.dat");
  EXPECT_EQ(GetMaxAudioSize(), 200ull << 20);
  EXPECT_EQ(GetNormalDurationFactor(), 18);
  EXPECT_EQ(GetSplitDurationFactor(), 18);
}

TEST_F(ServiceConfigTest, ReadsTheFileOnceAndKeepsTheSize) {
  WriteFileBytes(data_.file("cd.dat"),
                 "[Option]\r\nMaxSizeOfAudio=5\r\n[Duration]\r\nNormal=7\r\nSplit=9\r\n");
  EXPECT_EQ(GetMaxAudioSize(), 5ull << 20);
  EXPECT_EQ(GetNormalDurationFactor(), 7);
  EXPECT_EQ(GetSplitDurationFactor(), 9);
  WriteFileBytes(data_.file("cd.dat"), "[Option]\r\nMaxSizeOfAudio=9\r\n");
  EXPECT_EQ(GetMaxAudioSize(), 5ull << 20);  // a later download counts from the next start
}

// The limit is written in MiB and compared in bytes: 4096 becomes 2^32, one more than 32 bits can
// hold. Negative values become 0, a value without leading digits gives the default of 200, "7mb"
// counts as 7, and huge values stop at 2^40 bytes.
TEST_F(ServiceConfigTest, LargeAndInvalidLimits) {
  const struct {
    const char* value;
    uint64_t bytes;
  } cases[] = {{"4096", 4096ull << 20}, {"0", 0},           {"-5", 0},
               {"abc", 200ull << 20},   {"", 200ull << 20}, {"99999999999", 1ull << 40},
               {"7mb", 7ull << 20}};
  for (const auto& c : cases) {
    WriteFileBytes(data_.file("cd.dat"), std::string("[Option]\nMaxSizeOfAudio=") + c.value + "\n");
    ResetServiceConfigCache();
    EXPECT_EQ(GetMaxAudioSize(), c.bytes) << c.value;
  }
  // A limit of 0 is read again at the next call.
  WriteFileBytes(data_.file("cd.dat"), "[Option]\nMaxSizeOfAudio=0\n");
  ResetServiceConfigCache();
  EXPECT_EQ(GetMaxAudioSize(), 0u);
  // No cache reset follows this write, so the 3 MiB can only come from reading the file again.
  WriteFileBytes(data_.file("cd.dat"), "[Option]\nMaxSizeOfAudio=3\n");
  EXPECT_EQ(GetMaxAudioSize(), 3ull << 20);
  // An error page saved as the configuration gives the defaults.
  WriteFileBytes(data_.file("cd.dat"), "<html><body>404 Not Found</body></html>");
  ResetServiceConfigCache();
  EXPECT_EQ(GetMaxAudioSize(), 200ull << 20);
}

}  // namespace
