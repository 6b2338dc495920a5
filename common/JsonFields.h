#pragma once
// Reading JSON from outside: a text that must be one object, lookups that never throw, and
// typed reads where a value of another kind, or out of the range of the type it is read into,
// is an ordinary failure. jsoncpp's own accessors throw on both (Json::LogicError), so every
// reader of outside JSON goes through these.
#include <json/json.h>

#include <cstdint>
#include <string>

// Parses the text as a JSON object; false for anything else, including nesting too deep for
// the parser (which it reports by throwing). allowComments takes comments as the lenient
// readers of some servers' replies do.
bool ParseJsonObject(const std::string& text, Json::Value& root, bool allowComments = false);
// The same for a reply that must start with the "{" itself (no blank before it).
bool ParseJsonObjectReply(const std::string& text, Json::Value& root);
// The same for a text that may hold any JSON value (an array, a number...).
bool ParseJsonValue(const std::string& text, Json::Value& root, bool allowComments = false);

// The member of an object; null when the value is no object or has no such member.
const Json::Value& JsonMember(const Json::Value& object, const char* key);
// The element of an array; null when the value is no array or the index lies past its end.
const Json::Value& JsonElement(const Json::Value& array, Json::ArrayIndex index);

// One value as the type it is read into; false (out untouched) for another kind or a number
// out of the type's range. A number is an integer when it holds one exactly: written with a
// fraction or an exponent (or too long for 64 bits) it counts only when it is integral and
// below 2^53 in magnitude, where every integer has its own double (1e3 is 1000; 1.5, 1e19 and
// -9223372036854775809 are no integers). Booleans and texts are never numbers.
bool JsonToInt(const Json::Value& value, int& out);
bool JsonToInt64(const Json::Value& value, int64_t& out);
bool JsonToUInt(const Json::Value& value, unsigned& out);
bool JsonToUInt64(const Json::Value& value, uint64_t& out);
// Any finite number.
bool JsonToDouble(const Json::Value& value, double& out);
bool JsonToText(const Json::Value& value, std::string& out);
bool JsonToBool(const Json::Value& value, bool& out);

enum class JsonPresence { Optional, Required };

// A member read as above. A missing (or null) member gives "" / 0 / false, and fails when
// Required; a member of another kind or out of range fails.
bool ReadJsonText(const Json::Value& object, const char* key, std::string& out,
                  JsonPresence presence = JsonPresence::Optional);
bool ReadJsonInt(const Json::Value& object, const char* key, int& out,
                 JsonPresence presence = JsonPresence::Optional);
bool ReadJsonInt64(const Json::Value& object, const char* key, int64_t& out,
                   JsonPresence presence = JsonPresence::Optional);
bool ReadJsonUInt(const Json::Value& object, const char* key, unsigned& out,
                  JsonPresence presence = JsonPresence::Optional);
bool ReadJsonUInt64(const Json::Value& object, const char* key, uint64_t& out,
                    JsonPresence presence = JsonPresence::Optional);
bool ReadJsonBool(const Json::Value& object, const char* key, bool& out,
                  JsonPresence presence = JsonPresence::Optional);

// A member as text, whatever its kind: a text as it is, an integer in decimal, another number
// as jsoncpp writes it, a boolean as "true" or "false"; empty for null, a missing member, an
// array or an object.
std::string JsonMemberText(const Json::Value& object, const char* key);
std::string JsonValueText(const Json::Value& value);
