// The first speech service's replies, read on any bytes as its client reads them: the upload,
// the task start and the status query. jsoncpp's exceptions for members of unexpected kinds are
// what the client catches; anything else escaping is a fault.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SpeechApiClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    SpeechTask task;
    std::string error;
    if (ReadSpeechUploadReply(reply, task, error) && !error.empty()) std::abort();
  } catch (const Json::Exception&) {
  }
  try {
    int taskId = -1;
    ReadSpeechTaskReply(reply, taskId);
  } catch (const Json::Exception&) {
  }
  try {
    std::wstring text = L"before";
    const int32_t status = ReadSpeechStatusReply(reply, text);
    if (status != CSpeechApiClient::kStatusDone && text != L"before") std::abort();
  } catch (const Json::Exception&) {
  }
  UrlUnescapeText(reply);
  return 0;
}
