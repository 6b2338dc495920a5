/*
 * Checks that NewGuidString yields a version 4 GUID in upper-case hex, and that two calls in a row
 * differ.
 */
#include "common/Guid.h"

#include <gtest/gtest.h>

#include <regex>

TEST(Guid, UpperCaseHexGroupsWithoutBracesAndNeverRepeats) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::string a = NewGuidString(), b = NewGuidString();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
  EXPECT_NE(a, b);
}
