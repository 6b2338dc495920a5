#pragma once
// Reading JSON from outside: a text that must be one object, and typed member reads where a
// missing (or null) member gives the default and a member of another kind fails.
#include <json/json.h>

#include <cstdint>
#include <string>

// Parses the text as a JSON object; false for anything else, including nesting too deep for
// the parser (which it reports by throwing). allowComments takes comments as the lenient
// readers of some servers' replies do.
bool ParseJsonObject(const std::string& text, Json::Value& root, bool allowComments = false);
// The same for a text that may hold any JSON value (an array, a number...).
bool ParseJsonValue(const std::string& text, Json::Value& root, bool allowComments = false);

enum class JsonPresence { Optional, Required };

// Default "" / 0 / false when the member is missing or null (Required: then false).
bool ReadJsonText(const Json::Value& object, const char* key, std::string& out,
                  JsonPresence presence = JsonPresence::Optional);
bool ReadJsonInt64(const Json::Value& object, const char* key, int64_t& out,
                   JsonPresence presence = JsonPresence::Optional);
bool ReadJsonUInt(const Json::Value& object, const char* key, unsigned& out,
                  JsonPresence presence = JsonPresence::Optional);
bool ReadJsonBool(const Json::Value& object, const char* key, bool& out,
                  JsonPresence presence = JsonPresence::Optional);
