#include "common/JsonFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "support/OddJsonNumbers.h"

namespace {

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonValue(text, value)) << text;
  return value;
}

// The value converted, or nothing when the conversion fails or the parser refuses the text
// outright (as it does a number beyond any double, 1e400).
template <class T, class Convert>
std::optional<T> Converted(const std::string& json, Convert convert) {
  Json::Value value;
  T out{};
  if (!ParseJsonValue(json, value) || !convert(value, out)) return std::nullopt;
  return out;
}

// Every number as each integer type reads it: the value when the type holds it exactly,
// nothing when it is of another kind, fractional, or out of the type's range.
TEST(JsonFields, IntegersAreReadOnlyWithinTheirTypesRange) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* json;
    std::optional<int> asInt;
    std::optional<int64_t> asInt64;
    std::optional<unsigned> asUInt;
    std::optional<uint64_t> asUInt64;
  } cases[] = {
      {"0", 0, 0, 0u, 0u},
      {"-1", -1, -1, {}, {}},
      {"2147483647", 2147483647, 2147483647, 2147483647u, 2147483647u},
      {"2147483648", {}, 2147483648, 2147483648u, 2147483648u},
      {"-2147483648", -2147483647 - 1, -2147483648LL, {}, {}},
      {"-2147483649", {}, -2147483649LL, {}, {}},
      {"4294967295", {}, 4294967295LL, 4294967295u, 4294967295u},
      {"4294967296", {}, 4294967296LL, {}, 4294967296u},
      {"9223372036854775807", {}, INT64_MAX, {}, 9223372036854775807u},
      {"9223372036854775808", {}, {}, {}, 9223372036854775808u},
      {"-9223372036854775808", {}, kMin64, {}, {}},
      {"18446744073709551615", {}, {}, {}, kMaxU64},
      // Numbers written with a fraction or an exponent, or too long for 64 bits (read as reals).
      {"1e3", 1000, 1000, 1000u, 1000u},
      {"2.0", 2, 2, 2u, 2u},
      {"-0.0", 0, 0, 0u, 0u},
      {"1.5", {}, {}, {}, {}},
      {"9007199254740991.0", {}, 9007199254740991LL, {}, 9007199254740991u},
      {"9007199254740992.0", {}, {}, {}, {}},
      {"1e19", {}, {}, {}, {}},
      {"18446744073709551616", {}, {}, {}, {}},
      {"-9223372036854775809", {}, {}, {}, {}},
      {"1e400", {}, {}, {}, {}},
      {"-1e400", {}, {}, {}, {}},
      // Other kinds.
      {"true", {}, {}, {}, {}},
      {"\"1\"", {}, {}, {}, {}},
      {"null", {}, {}, {}, {}},
      {"[1]", {}, {}, {}, {}},
      {"{\"a\":1}", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Converted<int>(c.json, JsonToInt), c.asInt);
    EXPECT_EQ(Converted<int64_t>(c.json, JsonToInt64), c.asInt64);
    EXPECT_EQ(Converted<unsigned>(c.json, JsonToUInt), c.asUInt);
    EXPECT_EQ(Converted<uint64_t>(c.json, JsonToUInt64), c.asUInt64);
  }
}

TEST(JsonFields, OtherKindsAndNonFiniteNumbersAreNoValue) {
  EXPECT_EQ(Converted<double>("1.25", JsonToDouble), 1.25);
  EXPECT_EQ(Converted<double>("18446744073709551615", JsonToDouble), 18446744073709551615.0);
  for (const char* json : {"1e400", "-1e400", "true", "\"1\"", "null", "[]"})
    EXPECT_EQ(Converted<double>(json, JsonToDouble), std::nullopt) << json;
  EXPECT_EQ(Converted<bool>("true", JsonToBool), true);
  for (const char* json : {"1", "\"true\"", "null"})
    EXPECT_EQ(Converted<bool>(json, JsonToBool), std::nullopt) << json;
  EXPECT_EQ(Converted<std::string>("\"a\\u0000b\"", JsonToText), std::string("a\0b", 3));
  for (const char* json : {"1", "true", "null", "[\"a\"]"})
    EXPECT_EQ(Converted<std::string>(json, JsonToText), std::nullopt) << json;
}

// Lookups on a value of any kind give null instead of jsoncpp's exception; member reads give
// the default for a missing or null member and fail for one of another kind or out of range.
TEST(JsonFields, LookupsAndMemberReadsNeverThrow) {
  for (const char* json : {"5", "\"text\"", "true", "null", "[1,2]", "{\"k\":[1]}"}) {
    SCOPED_TRACE(json);
    const Json::Value value = Parsed(json);
    EXPECT_NO_THROW({
      EXPECT_EQ(JsonMember(value, "k").isArray(), value.isObject());
      EXPECT_EQ(JsonElement(value, 1).isNull(), !value.isArray());
      EXPECT_TRUE(JsonElement(value, 2).isNull());
      EXPECT_TRUE(JsonMember(JsonMember(value, "k"), "x").isNull());
    });
  }
  const Json::Value object = Parsed(R"({"n":null,"i":7,"big":18446744073709551615,"s":"t"})");
  int i = -5;
  EXPECT_TRUE(ReadJsonInt(object, "missing", i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(ReadJsonInt(object, "missing", i, JsonPresence::Required));
  EXPECT_TRUE(ReadJsonInt(object, "n", i));
  EXPECT_TRUE(ReadJsonInt(object, "i", i, JsonPresence::Required));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(ReadJsonInt(object, "big", i));
  EXPECT_FALSE(ReadJsonInt(object, "s", i));
  EXPECT_EQ(i, 7);  // a failed read leaves the value
  uint64_t big = 0;
  EXPECT_TRUE(ReadJsonUInt64(object, "big", big));
  EXPECT_EQ(big, std::numeric_limits<uint64_t>::max());
  std::string s;
  EXPECT_FALSE(ReadJsonText(object, "i", s));
  EXPECT_TRUE(ReadJsonText(object, "s", s));
  EXPECT_EQ(s, "t");
  EXPECT_FALSE(ReadJsonInt(Parsed("[7]"), "i", i, JsonPresence::Required));
  EXPECT_EQ(JsonMemberText(object, "big"), "18446744073709551615");
  EXPECT_EQ(JsonMemberText(object, "s"), "t");
  EXPECT_EQ(JsonMemberText(Parsed(R"({"a":[1]})"), "a"), "");
}

TEST(JsonFields, OddNumbersInAMemberAreAFailedReadOfEveryIntegerType) {
  for (const auto& odd : testsupport::kOddJsonNumbers) {
    SCOPED_TRACE(odd.name);
    Json::Value object;
    if (!ParseJsonValue(testsupport::WithValue(R"({"m":@})", odd.json), object)) {
      EXPECT_STREQ(odd.name, "1e400");  // the one the parser itself refuses
      continue;
    }
    int i = 0;
    int64_t i64 = 0;
    unsigned u = 0;
    uint64_t u64 = 0;
    EXPECT_EQ(ReadJsonInt(object, "m", i), odd.negativeInteger);
    EXPECT_EQ(ReadJsonInt64(object, "m", i64), odd.negativeInteger);
    EXPECT_FALSE(ReadJsonUInt(object, "m", u));
    EXPECT_EQ(ReadJsonUInt64(object, "m", u64),
              std::string(odd.name) == "2^63" || std::string(odd.name) == "2^64+");
  }
}

}  // namespace
