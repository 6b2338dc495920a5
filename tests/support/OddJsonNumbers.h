#pragma once
// Values a hostile or broken server puts where a reply has a number: numbers no 64-bit integer
// holds, a number beyond any double, a negative and a fractional number, and values of other
// kinds. Each parser of outside JSON must take every one as its ordinary failure, never throw.
//
//   for (const auto& odd : testsupport::kOddJsonNumbers)
//     ParseReply(testsupport::WithValue(R"({"result":@})", odd.json));
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

struct OddJsonNumber {
  const char* name;
  const char* json;
  bool negativeInteger;  // an integer a signed member holds (-1): its meaning is the member's own
};

inline constexpr OddJsonNumber kOddJsonNumbers[] = {
    {"2^63", "9223372036854775808", false},
    {"2^64", "18446744073709551616", false},
    {"2^64+", "17777777777777777777", false},  // a uint64, read by jsoncpp as an unsigned integer
    {"-2^63-1", "-9223372036854775809", false},
    {"1e400", "1e400", false},
    {"-1", "-1", true},
    {"1.5", "1.5", false},
    {"text", "\"1\"", false},
    {"true", "true", false},
};

// The template with its "@" replaced by the value.
inline std::string WithValue(std::string pattern, const std::string& value) {
  const size_t at = pattern.find('@');
  if (at != std::string::npos) pattern.replace(at, 1, value);
  return pattern;
}

// A parser of outside JSON, seen through one of its numeric members.
struct ReplyParser {
  const char* name;
  const char* pattern;  // the reply, "@" where the number goes
  const char* good;     // a value the parser accepts there
  bool takesMinusOne;   // a signed member: -1 is read like any other value
  std::function<bool(const std::string&)> accepts;
};

// The parser takes its good value, and fails every odd one (but -1 where the member is signed)
// without throwing.
inline void ExpectOddNumbersRefused(const ReplyParser& parser) {
  SCOPED_TRACE(parser.name);
  bool accepted = false;
  EXPECT_NO_THROW(accepted = parser.accepts(WithValue(parser.pattern, parser.good)));
  EXPECT_TRUE(accepted) << "the pattern itself is refused";
  for (const auto& odd : kOddJsonNumbers) {
    const std::string reply = WithValue(parser.pattern, odd.json);
    accepted = !(odd.negativeInteger && parser.takesMinusOne);
    EXPECT_NO_THROW(accepted = parser.accepts(reply)) << reply;
    EXPECT_EQ(accepted, odd.negativeInteger && parser.takesMinusOne) << reply;
  }
}

}  // namespace testsupport
