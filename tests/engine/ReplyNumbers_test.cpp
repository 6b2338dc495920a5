// The engine's parsers of outside JSON (the speech host's, the first speech service's, the
// vendor's and the object storage's replies, the word timings and the prober's description)
// with odd values in their numeric members: each is the parser's ordinary failure, never an
// exception. A negative integer is a value like any other where the member is signed.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "common/JsonFields.h"
#include "engine/AudioEngine.h"
#include "engine/MediaConverter.h"
#include "engine/ObjectStorageClient.h"
#include "engine/SpeechApiClient.h"
#include "engine/SrtEntry.h"
#include "engine/VendorReplies.h"
#include "support/OddJsonNumbers.h"

namespace {

// Keeps just the parser's verdict; the task and message it fills are dropped.
bool SpeechUpload(const std::string& reply) {
  SpeechTask task;
  std::string error;
  return ReadSpeechUploadReply(reply, task, error);
}

// Judged by the error text instead of a return value: the format error is the refusal, and any
// other text, including none, counts as read.
bool VendorRecognition(const std::string& reply) {
  Json::Value value;
  std::wstring error;
  ParseJsonObject(reply, value);
  ReadRecognizeReply(value, error);
  return error != L"JsonFormatErr";
}

TEST(ReplyNumbers, OddNumbersAreEachParsersOrdinaryFailure) {
  // Each row holds a reply with @ in the place of the number under test, an ordinary value for it,
  // a flag, and a function that tells whether the parser took the reply. The rest of each reply is
  // well formed, so a refusal can be put down to that one number.
  const testsupport::ReplyParser parsers[] = {
      {"upload result", R"({"result":@,"md5_code":"m","is_convert":0})", "1", false,
       [](const std::string& r) {
         std::string md5, message;
         int converted = 0;
         // Success is exactly 1 here; any other return counts as a refusal, and the values filled
         // in are ignored.
         return ReadUploadReply(r, md5, converted, message) == 1;
       }},
      {"upload is_convert", R"({"result":1,"md5_code":"m","is_convert":@})", "0", true,
       [](const std::string& r) {
         std::string md5, message;
         int converted = 0;
         return ReadUploadReply(r, md5, converted, message) == 1;
       }},
      {"text query result", R"({"result":@,"is_complete":false,"txt":"data:x"})", "1", false,
       [](const std::string& r) {
         std::string text, timings;
         // Zero and above count as read, so a negative return is the refusal.
         return ReadPrintTextReply(r, text, timings) >= 0;
       }},
      {"word offset", R"([{"Word":"a","Offset":@,"Duration":1}])", "0", true,
       [](const std::string& r) {
         std::vector<SrtEntry> list;
         // The reply holds one word, so a return of 1 is the accepted outcome. The list is new on
         // each call, so nothing carries over between values.
         return AppendSrtFromWordTimings(list, r) == 1;
       }},
      {"word duration", R"([{"Word":"a","Offset":0,"Duration":@}])", "1", true,
       [](const std::string& r) {
         std::vector<SrtEntry> list;
         return AppendSrtFromWordTimings(list, r) == 1;
       }},
      {"prober channels", R"({"streams":[{"codec_name":"mp3","channels":@}]})", "2", true,
       [](const std::string& r) {
         AudioInfo info;
         std::wstring error;
         return ReadProbeOutput(r, info, error);
       }},
      {"storage code", R"({"code":@})", "0", true,
       [](const std::string& r) {
         // The reply's code is itself the return value, so a refusal shows as the reserved
         // kBadReply; any other code, zero included, was read.
         return CObjectStorageClient::ReadReplyCode(true, r) != CObjectStorageClient::kBadReply;
       }},
      {"vendor err_no", R"({"err_no":@,"err_msg":"m","result":["a"]})", "0", true,
       VendorRecognition},
      {"speech service sequence",
       R"({"status":"success","data":{"fileId":"f","name":"n","nid":"1","sequence":@}})", "0", true,
       SpeechUpload},
      {"speech service task id", R"({"status":"success","data":{"taskId":@}})", "7", true,
       [](const std::string& r) {
         int taskId = 0;
         return ReadSpeechTaskReply(r, taskId);
       }},
  };
  // One helper tries the odd values on every row, so a new parser needs just a row above.
  for (const auto& parser : parsers) testsupport::ExpectOddNumbersRefused(parser);
}

}  // namespace
