// The speech host's replies: the upload reply, the query reply and its final text with the word
// timings, read on any bytes without a fault or an exception escaping.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"
#include "engine/SrtEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);

  std::string md5, message;
  int isConverted = 0;
  ReadUploadReply(reply, md5, isConverted, message);

  std::string text, timings;
  if (ReadPrintTextReply(reply, text, timings) == 1) {
    std::vector<SrtEntry> entries;
    AppendSrtFromWordTimings(entries, timings);
  }
  Utf8BytesToCStringW(text);

  // The text as the host sends it: "data:" and the text, then optionally "\ntime:" and timings.
  CAudioEngine::ParseFinalText(reply, text, timings);
  if (text.size() > reply.size() || timings.size() > reply.size()) std::abort();
  if (!timings.empty() && timings.compare(0, 2, "[{") != 0) std::abort();
  return 0;
}
