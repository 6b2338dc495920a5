/*
 * Parses JSON text with jsoncpp and reads typed values from it, reporting failure as false. The
 * ReadJson functions look a member up through JsonMember, apply the presence rule in ReadMember
 * and convert with the matching JsonTo function. The integer conversions share ToInteger, which
 * accepts a number when the target type can hold it exactly. A failed conversion leaves the output
 * as it was, while a missing member resets it to its default.
 */
#include "common/JsonFields.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// The parser's error text is dropped; the caller learns just whether parsing succeeded, and root
// is meant for use after true.
bool ParseJsonValue(const std::string& text, Json::Value& root, bool allowComments) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = allowComments;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {  // jsoncpp throws on nesting beyond its stack limit
    return false;
  }
}

// Valid JSON of another kind, such as "[1]", gives false although root has been filled.
bool ParseJsonObject(const std::string& text, Json::Value& root, bool allowComments) {
  return ParseJsonValue(text, root, allowComments) && root.isObject();
}

// The brace must be the very first character, so text with a leading blank is refused here
// although ParseJsonObject can accept it.
bool ParseJsonObjectReply(const std::string& text, Json::Value& root) {
  return !text.empty() && text[0] == '{' && ParseJsonObject(text, root);
}

// Looks up without inserting. The type test comes first because jsoncpp's find rejects a value
// such as an array or a number. The reference points into object or to the shared null, so it must
// not outlive object or a change to it.
const Json::Value& JsonMember(const Json::Value& object, const char* key) {
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(key, key + std::strlen(key));
  return found ? *found : kNull;
}

// A wrong type or an index past the end gives the shared null, so lookups can be chained without
// tests between them.
const Json::Value& JsonElement(const Json::Value& array, Json::ArrayIndex index) {
  static const Json::Value kNull;
  if (!array.isArray() || index >= array.size()) return kNull;
  return array[index];
}

namespace {

// Doubles hold every integer below 2^53; from there on a written number may have been rounded.
constexpr double kExactDoubleLimit = 9007199254740992.0;

// Refuses a value outside T instead of wrapping it, and writes out just before returning true.
template <class T>
bool ToInteger(const Json::Value& value, T& out) {
  using Limits = std::numeric_limits<T>;
  switch (value.type()) {
    case Json::intValue: {
      const Json::LargestInt n = value.asLargestInt();
      if constexpr (Limits::is_signed) {
        if (n < static_cast<Json::LargestInt>(Limits::min()) ||
            n > static_cast<Json::LargestInt>(Limits::max()))
          return false;
      } else {
        // The sign is tested before the cast: for uint64_t, -1 would turn into the type's maximum
        // and pass.
        if (n < 0 || static_cast<Json::LargestUInt>(n) > Limits::max()) return false;
      }
      out = static_cast<T>(n);
      return true;
    }
    case Json::uintValue: {
      const Json::LargestUInt n = value.asLargestUInt();
      if (n > static_cast<Json::LargestUInt>(Limits::max())) return false;
      out = static_cast<T>(n);
      return true;
    }
    case Json::realValue: {
      const double d = value.asDouble();
      // Written as a negated comparison so that NaN fails too. 3.0 and 1e3 pass as 3 and 1000,
      // while 2.5 is refused.
      if (!(std::fabs(d) < kExactDoubleLimit) || std::trunc(d) != d) return false;
      // 3e9 is refused for int but fits unsigned. For 64-bit types the limits may round as
      // doubles, which does no harm because the test above is narrower.
      if (d < static_cast<double>(Limits::min()) || d > static_cast<double>(Limits::max()))
        return false;
      out = static_cast<T>(d);
      return true;
    }
    default:
      return false;
  }
}

// The one rule of every member read: missing is the default, anything unreadable fails.
template <class T, class Convert>
bool ReadMember(const Json::Value& object, const char* key, T& out, JsonPresence presence,
                Convert convert) {
  const Json::Value& v = JsonMember(object, key);
  // An explicit JSON null is treated like a missing member. A required one fails too, but out has
  // been reset by then.
  if (v.isNull()) {
    out = T();
    return presence == JsonPresence::Optional;
  }
  // Converted into a local first, so a member of the wrong type leaves the caller's value
  // unchanged.
  T read{};
  if (!convert(v, read)) return false;
  out = std::move(read);
  return true;
}

}  // namespace

bool JsonToInt(const Json::Value& value, int& out) { return ToInteger(value, out); }
bool JsonToInt64(const Json::Value& value, int64_t& out) { return ToInteger(value, out); }
bool JsonToUInt(const Json::Value& value, unsigned& out) { return ToInteger(value, out); }
bool JsonToUInt64(const Json::Value& value, uint64_t& out) { return ToInteger(value, out); }

bool JsonToDouble(const Json::Value& value, double& out) {
  // The bool test keeps true and false from being read as 1 and 0.
  if (!value.isNumeric() || value.isBool()) return false;
  const double d = value.asDouble();
  // Keeps infinity and NaN out of the caller's arithmetic.
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

// Numbers are not turned into text here, unlike in JsonValueText.
bool JsonToText(const Json::Value& value, std::string& out) {
  if (!value.isString()) return false;
  out = value.asString();
  return true;
}

// Takes true and false themselves; 0, 1 and "true" are refused.
bool JsonToBool(const Json::Value& value, bool& out) {
  if (!value.isBool()) return false;
  out = value.asBool();
  return true;
}

// With {"id":7}, reading "id" as text fails even when the member is optional: Optional excuses
// absence, not a wrong type.
bool ReadJsonText(const Json::Value& object, const char* key, std::string& out,
                  JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToText);
}

bool ReadJsonInt(const Json::Value& object, const char* key, int& out, JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToInt);
}

bool ReadJsonInt64(const Json::Value& object, const char* key, int64_t& out,
                   JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToInt64);
}

bool ReadJsonUInt(const Json::Value& object, const char* key, unsigned& out,
                  JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToUInt);
}

bool ReadJsonUInt64(const Json::Value& object, const char* key, uint64_t& out,
                    JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToUInt64);
}

bool ReadJsonBool(const Json::Value& object, const char* key, bool& out, JsonPresence presence) {
  return ReadMember(object, key, out, presence, JsonToBool);
}

// The lenient form: 7 gives "7" and true gives "true". Null, arrays and objects give empty text;
// the type test comes first because asString throws on arrays and objects.
std::string JsonValueText(const Json::Value& value) {
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return {};
}

// A missing member and an empty string look the same to the caller; use ReadJsonText where a wrong
// type must be noticed.
std::string JsonMemberText(const Json::Value& object, const char* key) {
  return JsonValueText(JsonMember(object, key));
}
