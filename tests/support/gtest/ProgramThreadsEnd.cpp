// Ends the threads of the program's process-wide objects when the tests are over, as the
// program does before it exits: a thread left to end during the exit handlers would end after
// the libraries it used were cleaned up.
#include <gtest/gtest.h>

#include "online/StatsReporter.h"
#include "online/Update.h"

namespace {

class ProgramThreadsEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    g_update.Finish(20000);
    g_stats.WaitSendThread();
  }
};

[[maybe_unused]] ::testing::Environment* const g_programThreadsEnd =
    ::testing::AddGlobalTestEnvironment(new ProgramThreadsEnd);

}  // namespace
