/*
 * Offers speech recognition in two styles on top of a shared job queue. A client first trades its
 * credentials for a token; short audio is then sent inline and the request waits for the text,
 * while long audio is named by URL and yields a task id to poll. Both ways bring the audio to one
 * WAV form and use the MD5 of that WAV as the job key. The task table, guarded by the mutex, links
 * task ids to those keys, and results are looked up in the queue at each query.
 */
#include "backend/VendorSpeech.h"

#include <chrono>
#include <thread>

#include "backend/Digest.h"
#include "common/JsonFields.h"

namespace backend {
namespace {

constexpr int kRate = 16000;
constexpr size_t kBytesPerSecond = kRate * 2;
// One second is 16000 samples of 2 bytes, or 32000 bytes, so the limit is 1,924,096 bytes. The
// extra 4096 lets a full minute pass together with its WAV header.
constexpr size_t kMaxShortAudioBytes = 60 * kBytesPerSecond + 4096;
// Submit and Find must be given the same kind name along with the MD5, so each of the two paths
// keeps to its own constant.
constexpr const char* kShortAudioJobs = "vendor-short";
constexpr const char* kLongAudioJobs = "vendor-long";

// Writes the lowest byte first whatever the byte order of the machine: 16000 (0x3E80) in four
// bytes becomes 80 3E 00 00.
void AppendLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller must make sure that at + bytes lies within the text. The cast to unsigned char stops
// bytes above 0x7F from being sign-extended into the value.
uint32_t ReadLe(const std::string& in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

// The text is used only with code 0, where "result" is an array holding that one text; an error
// reply has no "result" at all.
void ShortReply(httplib::Response& response, int code, const std::string& message,
                const std::string& text = "") {
  Json::Value reply;
  reply["err_no"] = code;
  reply["err_msg"] = message;
  reply["sn"] = RandomHex(8);
  if (code == 0) reply["result"].append(text);
  SendJson(response, reply);
}

void TaskError(httplib::Response& response, int code, const std::string& message) {
  Json::Value reply;
  reply["error_code"] = code;
  reply["error_msg"] = message;
  SendJson(response, reply);
}

}  // namespace

// Accepts 16 kHz mono 16-bit audio only. A WAV is checked and passed on unchanged, while raw PCM
// gets a 44-byte header; wav is left alone when the result is false.
bool VendorAudioAsWav(const std::string& audio, const std::string& format, std::string& wav) {
  if (format == "wav") {
    // 44 bytes is the smallest usual WAV: 12 for the RIFF header, 24 for the "fmt " chunk and 8
    // for the head of the data chunk.
    if (audio.size() < 44 || audio.compare(0, 4, "RIFF") != 0 || audio.compare(8, 4, "WAVE") != 0)
      return false;
    // Other chunks may stand before "fmt ", so the chunks are walked from offset 12 instead of
    // assuming a fixed place.
    for (size_t at = 12; at + 8 <= audio.size();) {
      const uint32_t size = ReadLe(audio, at + 4, 4);
      // The bound on at + 24 covers the last field read below, the two bytes at offset 22. The
      // fields are the format tag (1 for PCM), the channel count, the sample rate and the bits per
      // sample.
      if (audio.compare(at, 4, "fmt ") == 0 && size >= 16 && at + 24 <= audio.size()) {
        if (ReadLe(audio, at + 8, 2) != 1 || ReadLe(audio, at + 10, 2) != 1 ||
            ReadLe(audio, at + 12, 4) != kRate || ReadLe(audio, at + 22, 2) != 16)
          return false;
        wav = audio;
        return true;
      }
      // A size larger than the whole file cannot be true, so the walk ends here.
      if (size > audio.size()) return false;
      // RIFF pads chunks to an even length: a chunk of size 5 moves the position by 8 + 5 + 1 =
      // 14.
      at += 8 + size + (size & 1);
    }
    return false;
  }
  // An odd byte count cannot be made of whole 16-bit samples.
  if (format != "pcm" || audio.size() % 2 != 0) return false;
  wav = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data head make 36. One second of audio gives 32036 in a file of 32044 bytes.
  AppendLe(wav, static_cast<uint32_t>(36 + audio.size()), 4);
  wav += "WAVEfmt ";
  AppendLe(wav, 16, 4);
  AppendLe(wav, 1, 2);
  AppendLe(wav, 1, 2);
  AppendLe(wav, kRate, 4);
  AppendLe(wav, kBytesPerSecond, 4);
  // Two bytes per sample frame, followed by 16 bits per sample; both must agree with the byte rate
  // above.
  AppendLe(wav, 2, 2);
  AppendLe(wav, 16, 2);
  wav += "data";
  AppendLe(wav, static_cast<uint32_t>(audio.size()), 4);
  wav += audio;
  return true;
}

// The token is computed from the two configured keys, so it is the same on each call and need not
// be stored; CheckToken simply computes it again.
std::string VendorSpeech::IssueToken() const {
  return "24." +
         HexText(HmacSha256(secrets_.KeyBytes("ASK"), "token\n" + secrets_.KeyBytes("AAK")));
}

bool VendorSpeech::CheckToken(const std::string& token) const {
  return !token.empty() && ConstantTimeEquals(IssueToken(), token);
}

void VendorSpeech::Token(const httplib::Request& request, httplib::Response& response) const {
  // The credentials come as a form in the body, whatever its declared type.
  httplib::Params form;
  httplib::detail::parse_query_text(request.body, form);
  std::string id, secret, grant;
  Json::Value reply;
  if (!SingleParam(form, "client_id", id) || !SingleParam(form, "client_secret", secret) ||
      !SingleParam(form, "grant_type", grant) || grant != "client_credentials") {
    reply["error"] = "invalid_request";
    reply["error_description"] = "client_id, client_secret and grant_type are required once";
  } else if (!ConstantTimeEquals(secrets_.KeyBytes("AAK"), id) ||
             !ConstantTimeEquals(secrets_.KeyBytes("ASK"), secret)) {
    reply["error"] = "invalid_client";
    reply["error_description"] = "unknown client id or secret";
  } else {
    reply["access_token"] = IssueToken();
    // The lifetime is in seconds, 30 days of 86400 each.
    reply["expires_in"] = 2592000;
  }
  SendJson(response, reply);
}

// Checks run from the shape of the JSON to the token, the parameters and last the audio, and the
// first failure decides the code. The request thread then waits for the recognition, so the reply
// carries the final text.
void VendorSpeech::ShortAudio(const httplib::Request& request, httplib::Response& response,
                              bool pro) {
  Json::Value body;
  if (!ParseJson(request.body, body) || !body.isObject())
    return ShortReply(response, 3300, "speech request is not JSON");
  std::string format, token, speech, cuid;
  const JsonPresence required = JsonPresence::Required;
  if (!ReadJsonText(body, "format", format, required) ||
      !ReadJsonText(body, "token", token, required) ||
      !ReadJsonText(body, "speech", speech, required) ||
      !ReadJsonText(body, "cuid", cuid, required))
    return ShortReply(response, 3300, "format, token, speech and cuid are required texts");
  int rate = 0, devPid = 0, channel = 0;
  uint64_t length = 0;
  if (!ReadJsonInt(body, "rate", rate, required) ||
      !ReadJsonInt(body, "dev_pid", devPid, required) ||
      !ReadJsonUInt64(body, "len", length, required) ||
      !ReadJsonInt(body, "channel", channel, required))
    return ShortReply(response, 3300, "rate, dev_pid, len and channel are required integers");
  if (!CheckToken(token)) return ShortReply(response, 3302, "authentication failed.");
  // Only the pro route insists on this model number; the other one accepts any integer.
  if (pro && devPid != 80001) return ShortReply(response, 3300, "dev_pid must be 80001");
  if (rate != kRate) return ShortReply(response, 3311, "rate must be 16000");
  if (channel != 1) return ShortReply(response, 3300, "channel must be 1");
  std::string audio;
  // "len" counts the decoded bytes, not the Base64 characters: one second of PCM is 32000,
  // although its text is 42668 characters long.
  if (!Base64Decode(speech, audio) || audio.empty() || audio.size() != length)
    return ShortReply(response, 3309, "speech data error");
  if (audio.size() > kMaxShortAudioBytes) return ShortReply(response, 3308, "speech too long");
  std::string wav;
  if (!VendorAudioAsWav(audio, format, wav))
    return ShortReply(response, 3312, "format must be 16 kHz mono pcm or wav");

  std::string error;
  bool held = false;
  // Hashing the WAV and not the input gives raw PCM the same key as a WAV with an identical header
  // and samples.
  const std::string md5 = Md5Hex(wav);
  if (!jobs_.Submit(md5, kShortAudioJobs, wav, held, error))
    return ShortReply(response, 3303, "recognition service busy");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  SpeechResult result;
  // Find refreshes the result before the state and the time are looked at. A job still running
  // after 120 seconds leaves the loop as Running and is answered with 3307.
  while (jobs_.Find(md5, kShortAudioJobs, result) && result.state == SpeechResult::Running &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (result.state != SpeechResult::Done) return ShortReply(response, 3307, "recognition error");
  // A finished job without any text gets its own code, apart from a failed one.
  if (result.text.empty()) return ShortReply(response, 3301, "speech quality error.");
  ShortReply(response, 0, "success.", result.text);
}

// Starts a job and returns without waiting for it. Here the token comes as a request parameter and
// not in the JSON body as for short audio.
void VendorSpeech::CreateTask(const httplib::Request& request, httplib::Response& response) {
  std::string token;
  if (!SingleParam(request.params, "access_token", token) || !CheckToken(token))
    return TaskError(response, 110, "Access token invalid or no longer valid");
  Json::Value body;
  std::string speechUrl, format;
  int pid = 0, rate = 0;
  const JsonPresence required = JsonPresence::Required;
  if (!ParseJson(request.body, body) || !body.isObject() ||
      !ReadJsonText(body, "speech_url", speechUrl, required) ||
      !ReadJsonText(body, "format", format, required) || !ReadJsonInt(body, "pid", pid, required) ||
      !ReadJsonInt(body, "rate", rate, required))
    return TaskError(response, 336003, "speech_url, format, pid and rate are required");
  if ((pid != 1737 && pid != 80001) || rate != kRate)
    return TaskError(response, 336003, "pid must be 1737 or 80001, rate 16000");
  std::string audio, wav;
  // The audio is read before the reply, so an unreadable URL is reported here and not as a failed
  // task later.
  if (!storage_.Resolve(speechUrl, audio))
    return TaskError(response, 336203, "speech_url cannot be read");
  if (!VendorAudioAsWav(audio, format, wav))
    return TaskError(response, 336003, "format must be 16 kHz mono pcm or wav");
  std::string error;
  bool held = false;
  const std::string md5 = Md5Hex(wav);
  if (!jobs_.Submit(md5, kLongAudioJobs, wav, held, error))
    return TaskError(response, 336000, "service busy");
  // Each request gets a fresh id, so two requests for the same audio have different ids that lead
  // to one MD5.
  const std::string taskId = RandomHex(12);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[taskId] = md5;
  }
  Json::Value reply;
  reply["log_id"] = RandomDigits(12);
  reply["task_id"] = taskId;
  reply["task_status"] = "Created";
  SendJson(response, reply);
}

void VendorSpeech::QueryTasks(const httplib::Request& request, httplib::Response& response) {
  std::string token;
  if (!SingleParam(request.params, "access_token", token) || !CheckToken(token))
    return TaskError(response, 110, "Access token invalid or no longer valid");
  Json::Value body;
  if (!ParseJson(request.body, body) || !JsonMember(body, "task_ids").isArray())
    return TaskError(response, 336003, "task_ids is required");
  Json::Value reply;
  reply["log_id"] = RandomDigits(12);
  // Set explicitly so that a query matching no task still returns an empty array.
  reply["tasks_info"] = Json::Value(Json::arrayValue);
  for (const auto& id : body["task_ids"]) {
    // Ids that are not texts, and below those not in the table, are left out of the reply without
    // an error.
    if (!id.isString()) continue;
    std::string md5;
    {
      // The lock covers just the table lookup and is released before the job queue is asked.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = tasks_.find(id.asString());
      if (it == tasks_.end()) continue;
      md5 = it->second;
    }
    SpeechResult result;
    Json::Value task;
    task["task_id"] = id;
    // A job the queue no longer finds is reported as failed, which gives a polling client a final
    // answer.
    if (!jobs_.Find(md5, kLongAudioJobs, result) || result.state == SpeechResult::Failed) {
      task["task_status"] = "Failure";
      task["task_result"]["err_no"] = 3307;
      task["task_result"]["err_msg"] = "recognition error";
    } else if (result.state == SpeechResult::Running) {
      task["task_status"] = "Running";
    } else {
      task["task_status"] = "Success";
      task["task_result"]["result"].append(result.text);
      Json::Value sentence;
      sentence["res"].append(result.text);
      sentence["begin_time"] = 0;
      // The whole text is returned as one sentence that ends with its last word: an offset of
      // 12000000 and a duration of 3000000 give 1500. Without words the end is 0, since back()
      // must not be called on an empty list.
      sentence["end_time"] =
          result.words.empty()
              ? 0
              : Json::Int64((result.words.back().offset + result.words.back().duration) / 10000);
      task["task_result"]["detailed_result"].append(sentence);
    }
    reply["tasks_info"].append(task);
  }
  SendJson(response, reply);
}

void VendorSpeech::Register(Routes& routes) {
  RouteOptions audio;
  // The largest accepted audio of 1,924,096 bytes takes 2,565,464 Base64 characters, well below
  // this limit, so overlong speech can still reach the check that answers 3308.
  audio.maxBody = 16 * 1024 * 1024;  // up to a minute of speech, Base64 inside JSON
  routes.Post("/oauth/2.0/token",
              [this](const httplib::Request& q, httplib::Response& r) { Token(q, r); });
  routes.Post(
      "/server_api",
      [this](const httplib::Request& q, httplib::Response& r) { ShortAudio(q, r, false); }, audio);
  routes.Post(
      "/pro_api",
      [this](const httplib::Request& q, httplib::Response& r) { ShortAudio(q, r, true); }, audio);
  // The two task routes keep the default options, as their bodies carry a URL or a list of ids and
  // no audio.
  routes.Post("/rpc/2.0/aasr/v1/create",
              [this](const httplib::Request& q, httplib::Response& r) { CreateTask(q, r); });
  routes.Post("/rpc/2.0/aasr/v1/query",
              [this](const httplib::Request& q, httplib::Response& r) { QueryTasks(q, r); });
}

}  // namespace backend
