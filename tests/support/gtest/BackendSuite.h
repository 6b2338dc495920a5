#pragma once
// A test fixture whose suite runs the program against one shared stand-in back end: started
// before the suite's first test (with the message layer and libcurl set up, as the program sets
// them up at start) and stopped after its last.
//
//   class AccountApiTest : public testsupport::BackendSuite {
//     void SetUp() override { ASSERT_TRUE(PointProgramAtServer(data_)); }
//     ScratchFolder data_;
//   };
#include <gtest/gtest.h>

#include "support/BackendServer.h"
#include "support/ScratchFolder.h"

namespace testsupport {

class BackendSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Makes `data` the program's data folder with a service.ini naming the server, and empties the
  // server's request log. Fails (saying why) when the server does not run.
  static ::testing::AssertionResult PointProgramAtServer(const ScratchFolder& data);

  static BackendServer* server_;
};

}  // namespace testsupport
