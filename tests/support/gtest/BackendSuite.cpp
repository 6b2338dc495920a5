/*
 * Holds one back end in a static pointer for a suite's tests and points the program at it before a
 * test. The message layer and libcurl are set up before the server is created. A null pointer
 * means not started, so teardown resets it after the delete.
 */
#include "support/gtest/BackendSuite.h"

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "platform/messages.h"

namespace testsupport {

BackendServer* BackendSuite::server_ = nullptr;

void BackendSuite::SetUpTestSuite() {
  InitMessageLayer();
  CurlGlobalInit();
  server_ = new BackendServer;
}

void BackendSuite::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

::testing::AssertionResult BackendSuite::PointProgramAtServer(const ScratchFolder& data) {
  if (!server_ || !server_->running())
    return ::testing::AssertionFailure()
           << "the back end does not run: " << (server_ ? server_->error() : "not started");
  g_appDataFolder = data.wpath();
  if (!server_->WriteServiceIni(data.path()))
    return ::testing::AssertionFailure() << "no service.ini written in " << data.path();
  // Emptied so that a test's request counts leave out those of earlier tests.
  if (!server_->ClearRequests())
    return ::testing::AssertionFailure() << "the back end's request log was not emptied";
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
