// The token service's reply with odd values in its "code": none is the code of an accepted
// exchange, none throws, and a number beyond 64 bits is no code at all (never one cut down to
// fit, which could read as the accepted code).
#include <gtest/gtest.h>

#include <string>

#include "kq/KQState.h"
#include "kq/TokenExchange.h"
#include "kq/support/FakeCallback.h"
#include "support/OddJsonNumbers.h"

namespace {

using kq::KQState;

class TokenReplyNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    KQState::Instance().SetCallback(&callback_, 0);
    KQState::Instance().Clear();
  }
  void TearDown() override { KQState::Instance().SetCallback(nullptr, 0); }
  bool Accepts(const std::string& code) {
    KQState::Instance().SetUser("", "");
    callback_.errors.clear();
    bool accepted = false;
    EXPECT_NO_THROW(
        accepted = kq::ReadTokenReply(testsupport::WithValue(R"({"code":@,"data":"user"})", code)));
    return accepted;
  }
  FakeKQCallback callback_;
};

TEST_F(TokenReplyNumbers, OnlyTheAcceptedCodeAccepts) {
  EXPECT_TRUE(Accepts("10000"));
  EXPECT_TRUE(Accepts("1e4"));
  for (const auto& odd : testsupport::kOddJsonNumbers) EXPECT_FALSE(Accepts(odd.json)) << odd.name;
  // 2^63 + 10000: its low 63 bits are the accepted code.
  EXPECT_FALSE(Accepts("9223372036854785808"));
  ASSERT_EQ(callback_.errors.size(), 1u);
  EXPECT_EQ(callback_.errors[0].code, -1);  // no code at all
}

}  // namespace
