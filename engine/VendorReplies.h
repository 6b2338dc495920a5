#pragma once
// The speech vendor's replies as the vendor road reads them, apart from the requests that fetch
// them. Members of unexpected kinds are a format error ("JsonFormatErr"), never an exception.
#include <json/json.h>

#include <string>

// The text of a short-audio reply (the result pieces joined); empty with error set on failure:
// "ErrBaidu<code>" for the codes with a message of their own, the vendor's message for other
// codes, "JsonFormatErr" for members of unexpected kinds.
std::wstring ReadRecognizeReply(const Json::Value& reply, std::wstring& error);
// The long-audio token reply's "access_token"; empty when it has none.
std::string ReadAccessTokenReply(const std::string& reply);
// The task-creation reply's "task_id"; empty when it has none.
std::string ReadTaskIdReply(const std::string& reply);
// The long-task query reply: 0 while the task runs; 1 when it succeeded, its sentences appended
// to result (separated by "." for English, else "。"; with autoUpper an English piece starts
// upper-case); -1 when it failed (error holds the vendor's message, or "JsonFormatErr" for
// members of unexpected kinds) or is unreadable.
int ReadLongAudioQueryReply(const std::string& reply, bool english, bool autoUpper,
                            std::wstring& result, std::wstring& error);
