#pragma once
// The client of the first speech service: uploads an audio file, starts its recognition task
// ("speech2text") and polls the task's status until it is done, has failed or is cancelled.
// Every request is signed: Base64 of HMAC-SHA256 (keyed with the "MYSK" service key) over the
// request's parameters in key order, percent-escaped. The service's address is the
// "SpeechApiHost" service setting. One client serves one conversion on its caller's thread.
#include <atomic>
#include <cstdint>
#include <string>

// One upload and its task.
struct SpeechTask {
  std::string name;  // the service's name for the uploaded file
  std::string fileId;
  std::string nid;  // the node that holds the file, sent as "nodeId"
  int taskId = -1;  // -1 until the task is started
  int sequence = 0;
  ~SpeechTask();
};

class CSpeechApiClient {
 public:
  static constexpr int32_t kStatusDone = 0;
  static constexpr int32_t kStatusRunning = 1;
  static constexpr int32_t kStatusFailed = static_cast<int32_t>(0x80004005);

  // The recognised text, empty on failure; error then holds an upload's refusal message, if any.
  // The loop ends within one poll once *cancel holds true.
  std::wstring Recognize(const std::wstring& path, int devPid, const std::atomic<bool>* cancel);
  bool Upload(const std::wstring& path, SpeechTask& task);
  bool StartTask(SpeechTask& task);
  // kStatusDone (its text appended to text), kStatusRunning or kStatusFailed.
  int32_t QueryStatus(const std::string& nid, int taskId, int sequence);
  std::string Sign(const std::string& parameters) const;

  std::wstring text;  // built up by the status query
  std::string error;  // the service's message when the upload was refused
  int model = 0;      // the model number sent as "pid"
  int pollIntervalMs = 5000;
};

// The service's replies, apart from the requests that fetch them. Members of unexpected kinds
// are a failure (no exception).
// The upload reply: true with the task's file fields filled when "status" is "success"; false
// otherwise, error then holding the service's message of a refusal.
bool ReadSpeechUploadReply(const std::string& reply, SpeechTask& task, std::string& error);
// The task reply: true with the task id when it succeeded.
bool ReadSpeechTaskReply(const std::string& reply, int& taskId);
// The status reply: kStatusDone (the text's pieces appended to text), kStatusRunning or
// kStatusFailed.
int32_t ReadSpeechStatusReply(const std::string& reply, std::wstring& text);

// Copies letters, digits and ! ' ( ) * - . / : _ ~; every other byte becomes "%" and two
// lower-case hexadecimal digits. At most 262,144 bytes come out; longer results are cut.
std::string UrlEscapePercent(const std::string& text);
// Replaces each "%" and two hexadecimal digits by that byte; a malformed escape, or one standing
// for the byte 0, ends the text there. At most 262,144 bytes come out.
std::string UrlUnescapeText(const std::string& text);
// Seconds since 1970 in 32 bits.
int32_t GetUnixTime32();
