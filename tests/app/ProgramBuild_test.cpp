// What scripts/run.sh builds: the "program" target holds the program and what it runs with,
// and no test, benchmark or test helper (a first start must not wait for them).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/process.h"

namespace {

TEST(ProgramBuild, RunTargetBuildsTheProgramAndNoTest) {
  const std::string build = TEST_BINARY_DIR;
  if (!std::filesystem::exists(build + "/build.ninja")) GTEST_SKIP() << "not a Ninja build";
  process::RunOptions options;
  options.stdoutMode = process::Output::Capture;
  options.stderrMode = process::Output::Capture;
  options.timeoutMs = 60000;
  // Every command the target needs, built or not.
  const auto result = process::Run({"ninja", "-C", build, "-t", "commands", "program"}, options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.err;

  bool program = false, player = false, langdata = false, backend = false, helper = false;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("/tests/"), std::string::npos) << line;
    EXPECT_EQ(line.find("tests/CMakeFiles"), std::string::npos) << line;
    EXPECT_EQ(line.find("gtest"), std::string::npos) << line;
    EXPECT_EQ(line.find("_bench"), std::string::npos) << line;
    program |= line.find("-o app/Orvalen ") != std::string::npos;
    player |= line.find("libformatconvert.so") != std::string::npos;
    langdata |= line.find("cn.dat") != std::string::npos;
    backend |= line.find("-o backend/backend ") != std::string::npos;
    helper |= line.find("-o app/register-local-account ") != std::string::npos;
  }
  EXPECT_TRUE(program);
  EXPECT_TRUE(player);
  EXPECT_TRUE(langdata);
  EXPECT_TRUE(backend);
  EXPECT_TRUE(helper);
}

}  // namespace
