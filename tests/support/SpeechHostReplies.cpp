/*
 * Builds the speech host's JSON answers, queues them on the back end, and fills a context whose
 * machine id and version equal those in SpeechCommonFields. Both answers carry result 1, so they
 * script accepted requests only.
 */
#include "support/SpeechHostReplies.h"

#include <json/json.h>

#include "common/Base64.h"

namespace testsupport {

std::string SpeechUploadReply(int isConvert, const std::string& md5) {
  Json::Value v;
  v["result"] = 1;
  v["md5_code"] = md5;
  v["is_convert"] = isConvert;
  return Json::FastWriter().write(v);
}

std::string SpeechPrintReply(bool complete, const std::string& txt) {
  Json::Value v;
  v["result"] = 1;
  v["is_complete"] = complete;
  v["txt"] = txt;
  return Json::FastWriter().write(v);
}

SpeechRequestContext TestSpeechContext() {
  SpeechRequestContext context;
  context.signingKey = Base64DecodeString(BackendServer::ServiceKey("SK2"));
  context.machineId = "0123456789ABCDEF";
  context.version = "215";
  return context;
}

bool ScriptReplies(const BackendServer& server, const char* path,
                   const std::vector<std::string>& replies) {
  // Stops at the first refusal; replies already pushed are not taken back.
  for (const auto& r : replies)
    if (!server.PushReply(path, r)) return false;
  return true;
}

}  // namespace testsupport
