// A test that ends with the main loop's quit still pending fails (a main window goes with a
// quit that its test must take: support/WindowQuit.h). Left in place, that quit would end every
// modal loop and wait of the tests after it in the same process at once; it is taken here, so
// they start clean.
#include <gtest/gtest.h>

#include "platform/messages.h"

namespace {

class QuitLeftPending : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!IsUiThread() || !IsQuitRequested()) return;
    ADD_FAILURE() << "the test left the main loop's quit pending";
    RunMessageLoop();  // returns at once with the quit, dropping what is still queued
  }
};

[[maybe_unused]] const bool g_quitLeftPendingWatched = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new QuitLeftPending);
  return true;
}();

}  // namespace
