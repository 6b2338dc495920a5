#pragma once
// The speech host's side for tests that script it: its two paths, its replies, and the request
// context (the build's signing key) the client signs with.
#include <string>
#include <vector>

#include "engine/SpeechRequestContext.h"
#include "support/BackendServer.h"

namespace testsupport {

constexpr char kSpeechUploadPath[] = "/st/audio_to_text";
constexpr char kSpeechPrintPath[] = "/st/audio_print_text";

// The upload's answer: accepted under the code, converted already or not.
std::string SpeechUploadReply(int isConvert, const std::string& md5 = "0123abcd");
// The text query's answer with the text as given ("data:..." for the text itself).
std::string SpeechPrintReply(bool complete, const std::string& txt);
// The context of a signed request: the build's "SK2", a fixed machine id, version "215".
SpeechRequestContext TestSpeechContext();
// Queues the replies for the path, in order; false when the server refused one.
bool ScriptReplies(const BackendServer& server, const char* path,
                   const std::vector<std::string>& replies);

}  // namespace testsupport
