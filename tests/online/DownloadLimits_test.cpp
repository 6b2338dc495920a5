// Downloads from a host that sends far more than the file can be: the service configuration,
// the toolbox list and the installer each stop at their limit (the host gets to send little of
// what it offers), nothing of the reply is kept, and the file it would replace stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "common/PrivateMessages.h"
#include "online/SavedAccount.h"
#include "online/SetupDownload.h"
#include "online/ToolboxUpdate.h"
#include "online/Update.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHttpServer.h"

using testsupport::ScriptedHttpServer;

namespace {

constexpr uint64_t kMiB = 1u << 20;
// What the host offers: 64 MiB that it does send, announced as the given length (or as what it
// is).
constexpr uint64_t kSentBody = 64 * kMiB;
// A transfer stopped near its limit leaves the host far below what it offered: at most the
// limit and what the sockets hold between the two (a few MiB on loopback).
constexpr uint64_t kStoppedBelow = kSentBody / 4;

std::vector<std::string> LargeReply(uint64_t announced = kSentBody) {
  std::vector<std::string> parts{
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(announced) + "\r\nConnection: close\r\n\r\n"};
  for (uint64_t sent = 0; sent < kSentBody; sent += kMiB) parts.emplace_back(kMiB, 'z');
  return parts;
}

std::vector<std::string> Page(const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body};
}

class DownloadLimitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CurlGlobalInit(); }
  void SetUp() override {
    g_programFolder = program_.wpath();
    g_appDataFolder = data_.wpath();
    g_tempFolder = work_.wpath();
  }
  // Every host the downloads ask is the scripted server.
  void PointAt(const ScriptedHttpServer& server) {
    const std::string base = server.Url("");
    WriteFileBytes(data_.file("service.ini"), "[Hosts]\nUpdateHost=" + base + "\nToolboxHost=" +
                                                  base + "\nStatsHost=http://127.0.0.1:1\n");
  }
  std::string DataFile(const std::string& name) { return data_.file(name); }
  // Files of the data folder other than the settings.
  std::vector<std::string> DataFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_.path()))
      if (entry.path().filename() != "service.ini") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder program_, data_, work_;
  testsupport::PrivateRegistry registry_;
};

TEST_F(DownloadLimitsTest, AnOversizedConfigurationStopsAtItsLimitAndKeepsTheLastGoodFile) {
  ScriptedHttpServer host(LargeReply(), std::chrono::milliseconds(0));
  ASSERT_TRUE(host.listening());
  PointAt(host);
  const std::string good = "[Option]\r\nMaxSizeOfAudio=300\r\n";
  WriteFileBytes(DataFile("cd.dat"), good);
  CUpdate update{CUpdate::NoMachineId{}};
  update.retryPauseMs = 0;
  update.DownloadConfig();
  EXPECT_EQ(host.connections(), 1);  // refused outright: no second try
  EXPECT_LT(host.bytesSent(), kStoppedBelow);
  EXPECT_EQ(ReadFileBytes(DataFile("cd.dat")), good);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{"cd.dat"});
}

TEST_F(DownloadLimitsTest, AnOversizedToolboxListStopsAtItsLimitAndKeepsTheWorkingList) {
  // The version page announces a newer list; the list itself is far too large.
  ScriptedHttpServer host({Page("version=2.0.0"), LargeReply()}, std::chrono::milliseconds(0));
  ASSERT_TRUE(host.listening());
  PointAt(host);
  WriteFileBytes(DataFile("toolbox.dat"), "the working list");
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxVersion", L"1.0.0"));
  EXPECT_EQ(RunToolboxUpdate({L"zorad2avu", nullptr, 0}), ToolboxRefresh::DownloadFailed);
  EXPECT_EQ(host.connections(), 2);
  EXPECT_LT(host.bytesSent(), kStoppedBelow);
  EXPECT_EQ(ReadFileBytes(DataFile("toolbox.dat")), "the working list");
  EXPECT_EQ(DataFiles(), std::vector<std::string>{"toolbox.dat"});
  std::wstring version;
  ASSERT_TRUE(RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, L"ToolboxVersion", version));
  EXPECT_EQ(version, L"1.0.0");
}

TEST_F(DownloadLimitsTest, AnInstallerPastOneGibibyteStopsAtItsHeaderNotAfterItsBody) {
  ScriptedHttpServer host(LargeReply(1536 * kMiB), std::chrono::milliseconds(0));
  ASSERT_TRUE(host.listening());
  PointAt(host);
  auto state = std::make_shared<SetupDownloadState>();
  std::mutex lock;
  std::vector<UINT> messages;
  state->SetPoster([&](UINT message, WPARAM) {
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(message);
  });
  DownloadSetup(state);
  EXPECT_EQ(messages, std::vector<UINT>{WM_DOWNLOAD_FAILED});  // no progress at all
  EXPECT_EQ(host.connections(), 1);
  EXPECT_LT(host.bytesSent(), kStoppedBelow);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
  EXPECT_TRUE(state->finished);
}

}  // namespace
