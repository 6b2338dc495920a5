// The speech vendor's replies, read on any bytes as the vendor road reads them: the short-audio
// result, the long-audio token and task id, and the long-task query. Nothing faults and nothing
// is thrown: members of unexpected kinds or out of range are the reader's ordinary failure.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/JsonFields.h"
#include "engine/VendorReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);

  Json::Value value;
  ParseJsonObject(reply, value);
  std::wstring error;
  const std::wstring text = ReadRecognizeReply(value, error);
  if (!text.empty() && !error.empty()) std::abort();

  ReadAccessTokenReply(reply);
  ReadTaskIdReply(reply);

  for (bool english : {false, true}) {
    std::wstring result = L"before", queryError;
    const int state = ReadLongAudioQueryReply(reply, english, english, result, queryError);
    if (state < -1 || state > 1) std::abort();
    // The text is only added to, and only when the task succeeded.
    if (result.compare(0, 6, L"before") != 0 || (state != 1 && result != L"before")) std::abort();
  }
  return 0;
}
