#include "common/JsonFields.h"

#include <memory>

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

bool ParseJsonObject(const std::string& text, Json::Value& root, bool allowComments) {
  return ParseJsonValue(text, root, allowComments) && root.isObject();
}

namespace {

// The one rule of every typed read: missing is the default, another kind fails.
template <class T, class IsKind, class Take>
bool ReadMember(const Json::Value& object, const char* key, T& out, JsonPresence presence,
                IsKind isKind, Take take) {
  const Json::Value& v = object[key];
  if (v.isNull()) {
    out = T();
    return presence == JsonPresence::Optional;
  }
  if (!isKind(v)) return false;
  out = take(v);
  return true;
}

}  // namespace

bool ReadJsonText(const Json::Value& object, const char* key, std::string& out,
                  JsonPresence presence) {
  return ReadMember(
      object, key, out, presence, [](const Json::Value& v) { return v.isString(); },
      [](const Json::Value& v) { return v.asString(); });
}

bool ReadJsonInt64(const Json::Value& object, const char* key, int64_t& out,
                   JsonPresence presence) {
  return ReadMember(
      object, key, out, presence, [](const Json::Value& v) { return v.isInt64(); },
      [](const Json::Value& v) { return static_cast<int64_t>(v.asInt64()); });
}

bool ReadJsonUInt(const Json::Value& object, const char* key, unsigned& out,
                  JsonPresence presence) {
  return ReadMember(
      object, key, out, presence, [](const Json::Value& v) { return v.isUInt(); },
      [](const Json::Value& v) { return static_cast<unsigned>(v.asUInt()); });
}

bool ReadJsonBool(const Json::Value& object, const char* key, bool& out, JsonPresence presence) {
  return ReadMember(
      object, key, out, presence, [](const Json::Value& v) { return v.isBool(); },
      [](const Json::Value& v) { return v.asBool(); });
}
