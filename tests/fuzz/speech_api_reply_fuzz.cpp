// The first speech service's replies, read on any bytes as its client reads them: the upload,
// the task start and the status query. Nothing faults and nothing is thrown: members of
// unexpected kinds or out of range are the reader's ordinary failure.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SpeechApiClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  SpeechTask task;
  std::string error;
  if (ReadSpeechUploadReply(reply, task, error) && !error.empty()) std::abort();
  int taskId = -1;
  ReadSpeechTaskReply(reply, taskId);
  std::wstring text = L"before";
  const int32_t status = ReadSpeechStatusReply(reply, text);
  if (status != CSpeechApiClient::kStatusDone && text != L"before") std::abort();
  UrlUnescapeText(reply);
  return 0;
}
