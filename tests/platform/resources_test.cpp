#include "platform/resources.h"

#include <gtest/gtest.h>

namespace {
const unsigned char kBytes[] = {1, 2, 3};
}

TEST(Resources, RegisteredBytesAreFoundByIdAndType) {
  EXPECT_FALSE(FindResource(205, "DATA"));  // this test program embeds no skin
  RegisterResource(300, "DATA", kBytes, sizeof kBytes);
  ResourceBytes found = FindResource(300, "DATA");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.data, kBytes);
  EXPECT_EQ(found.size, 3u);
  EXPECT_FALSE(FindResource(300, "ICON"));
  EXPECT_FALSE(FindResource(301, "DATA"));
}
