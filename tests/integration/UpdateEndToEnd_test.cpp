// The daily update as a user meets it: a newer version announced at the day's first start opens
// the update window; "Update" downloads the installer, the program closes, and the signed
// installer runs after the program has ended.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ProgramSession.h"

namespace {

TEST(UpdateEndToEnd, NewerVersionUpdateClosesTheProgramAndRunsTheSignedInstaller) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ProgramSession session;
  ASSERT_TRUE(session.Prepare()) << session.error();
  const std::string marker = session.scratch().file("installer-ran");
  Json::Value settings;
  settings["version"] = "9.9.9";
  settings["changelog"] = R"([{"version":"9.9.9","date":"2026-12-17","content":["New"]}])";
  settings["installer"] = "#!/bin/sh\nsleep 1\necho ran > '" + marker + "'\n";
  ASSERT_EQ(
      session.server().Post("/test/update", settings.toStyledString(), "application/json").status,
      200);
  ASSERT_TRUE(session.Launch()) << session.error();

  ASSERT_TRUE(session.Drive({"--timeout", "30", "click", "Update"})) << session.error();
  const int status = session.WaitForExit(30000);
  ASSERT_NE(status, -1) << "the program did not close after the download";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The installer was started detached: it finishes after the program has gone.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(marker));

  // The daily start (type 3) was reported before the downloaded setup (type 4).
  Json::Value kept;
  Json::Reader().parse(session.server().Get("/test/stats").body, kept);
  std::vector<int> types;
  for (const auto& entry : kept) {
    Json::Value record;
    Json::Reader().parse(entry["text"].asString(), record);
    types.push_back(record["TypeId"].asInt());
  }
  EXPECT_EQ(types, (std::vector<int>{3, 4}));
}

}  // namespace
