/*
 * Looks up built-in data by number and type name, ignoring the type's case, and extracts it to a
 * file; failed lookups must leave the caller's size alone.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScratchFolder.h"

namespace {

// The explicit length keeps the embedded NUL: 8 + 1 + 5 + 1 = 15 bytes. Without it the string
// would end after "embedded".
const std::string kFixture("embedded\0bytes\n", 15);

TEST(Resources, BuiltInFileIsFoundByIdAndType) {
  size_t size = 0;
  const unsigned char* data = LoadResourceData(nullptr, 9001, &size, L"testdata");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), kFixture);

  ScratchFolder dir;
  ASSERT_TRUE(ExtractResourceToFile(nullptr, 9001, dir.file("out.bin").c_str(), "TESTDATA"));
  EXPECT_EQ(ReadFileBytes(dir.file("out.bin")), kFixture);
}

TEST(Resources, MissingResourceGivesNullAndLeavesTheSize) {
  size_t size = 1234;
  EXPECT_EQ(LoadResourceData(nullptr, 205, &size, L"NOPE"), nullptr);
  EXPECT_EQ(LoadResourceData(nullptr, 9002, &size, L"TESTDATA"), nullptr);
  EXPECT_EQ(size, 1234u);
  ScratchFolder dir;
  EXPECT_FALSE(ExtractResourceToFile(nullptr, 9002, dir.file("x").c_str(), "TESTDATA"));
}

}  // namespace
