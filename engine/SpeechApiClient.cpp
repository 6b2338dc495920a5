/*
 * Turns an audio file into text over HTTP in three signed steps, each with its own JSON reply.
 * Recognize drives them: Upload fills a SpeechTask with the identifiers the service gave,
 * StartTask adds the task id, and QueryStatus is repeated until it stops returning running. The
 * text collects in the client's text member, so Recognize clears it first. The reply readers and
 * the escape functions keep no state and work without a request.
 */
#include "engine/SpeechApiClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "common/Base64.h"
#include "common/Config.h"
#include "common/CurlHttp.h"
#include "common/Guid.h"
#include "common/HmacSha256.h"
#include "common/JsonFields.h"
#include "common/ServiceKeys.h"
#include "common/ServiceSettings.h"
#include "online/SavedAccount.h"
#include "platform/text.h"

namespace {

constexpr size_t kEscapeBufferSize = 262144;

std::string Host() { return text::ToUtf8(GetServiceSetting(L"Hosts", L"SpeechApiHost")); }

std::string UserName() { return Utf8ToAnsi(text::ToUtf8(g_accountName.Get())); }

std::string Credential(const wchar_t* key) {
  return text::ToUtf8(GetServiceSetting(L"Credentials", key));
}

bool IsSuccess(const Json::Value& value) {
  std::string status;
  return ReadJsonText(value, "status", status) && status == "success";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ReadSpeechUploadReply(const std::string& reply, SpeechTask& task, std::string& error) {
  Json::Value value;
  if (!ParseJsonObjectReply(reply, value)) return false;
  const Json::Value& data = JsonMember(value, "data");
  if (!IsSuccess(value)) {
    std::string message;
    if (ReadJsonText(data, "message", message)) error = Utf8ToAnsi(message);
    return false;
  }
  // Read into locals first, so a reply that lacks one field leaves task as it was instead of half
  // filled.
  std::string fileId, name, nid;
  int sequence = 0;
  if (!ReadJsonText(data, "fileId", fileId) || !ReadJsonText(data, "name", name) ||
      !ReadJsonText(data, "nid", nid) || !ReadJsonInt(data, "sequence", sequence))
    return false;
  task.fileId = std::move(fileId);
  task.name = std::move(name);
  task.nid = std::move(nid);
  task.sequence = sequence;
  return true;
}

bool ReadSpeechTaskReply(const std::string& reply, int& taskId) {
  Json::Value value;
  if (!ParseJsonObjectReply(reply, value) || !IsSuccess(value)) return false;
  return ReadJsonInt(JsonMember(value, "data"), "taskId", taskId);
}

int32_t ReadSpeechStatusReply(const std::string& reply, std::wstring& text) {
  Json::Value value;
  if (!ParseJsonObjectReply(reply, value) || !IsSuccess(value))
    return CSpeechApiClient::kStatusFailed;
  const Json::Value& data = JsonMember(value, "data");
  std::string status;
  if (!ReadJsonText(data, "status", status)) return CSpeechApiClient::kStatusFailed;
  // This inner status is compared without regard to case, unlike the outer one in IsSuccess, so
  // "Started" also counts as running.
  for (char& c : status) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (status == "started") return CSpeechApiClient::kStatusRunning;
  if (status != "success") return CSpeechApiClient::kStatusFailed;
  // Pieces gather apart from text, so a faulty one in the middle fails the query without leaving
  // the earlier ones in the caller's text. An empty list still counts as done.
  std::wstring pieces;
  for (const auto& piece : JsonMember(data, "data")) {
    std::string bytes;
    if (!JsonToText(piece, bytes)) return CSpeechApiClient::kStatusFailed;
    pieces += text::FromUtf8(bytes);
  }
  text += pieces;
  return CSpeechApiClient::kStatusDone;
}

SpeechTask::~SpeechTask() {
  for (std::string* s : {&name, &fileId, &nid}) std::fill(s->begin(), s->end(), '\0');
}

std::string UrlEscapePercent(const std::string& input) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : input) {
    // strchr also finds the terminating NUL of its list, so without the test for 0 a zero byte
    // would count as plain and go out unescaped.
    const bool plain = c != 0 && (std::isalnum(c) || std::strchr("!'()*-./:_~", c) != nullptr);
    // Room is checked for the whole output of one byte, so a cut never leaves part of an escape.
    // With 262,142 bytes out a letter still fits, but a space, needing three, ends the loop.
    if (out.size() + (plain ? 1 : 3) > kEscapeBufferSize) break;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string UrlUnescapeText(const std::string& input) {
  std::string out;
  for (size_t i = 0; i < input.size() && out.size() < kEscapeBufferSize; ++i) {
    if (input[i] != '%') {
      if (input[i] == '\0') break;
      out += input[i];
      continue;
    }
    // Positions past the end read as -1, so "ab%4" yields "ab". "%41b" gives 4 * 16 + 1 = 65,
    // which is "A", and the loop goes on at "b".
    const int high = i + 1 < input.size() ? HexValue(input[i + 1]) : -1;
    const int low = i + 2 < input.size() ? HexValue(input[i + 2]) : -1;
    if (high < 0 || low < 0 || (high == 0 && low == 0)) break;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

int32_t GetUnixTime32() { return static_cast<int32_t>(std::time(nullptr)); }

// The 32-byte digest becomes 44 Base64 characters ending in "=", which leaves here as "%3d".
// Callers append the result as it is, since a second escaping would turn each "%" into "%25".
std::string CSpeechApiClient::Sign(const std::string& parameters) const {
  const std::vector<uint8_t> digest = HmacSha256(g_speechSignKey.Get(), parameters);
  return UrlEscapePercent(Base64Encode(digest.data(), digest.size()));
}

bool CSpeechApiClient::Upload(const std::wstring& path, SpeechTask& task) {
  try {
    // These values are held in locals because the signed text and the address must carry the same
    // ones; a fresh GUID, a later second or a changed account name in the address would no longer
    // match the signature.
    const std::string g = NewGuidString();
    const std::string t = std::to_string(GetUnixTime32());
    const std::string u = UserName();
    const std::string signedText = "api=speech2text&g=" + g + "&p=61&t=" + t + "&u=" + u;
    // Values are escaped in the address; the service checks the signature over them unescaped.
    const std::string query = "api=speech2text&g=" + UrlEscapePercent(g) + "&p=61&t=" + t +
                              "&u=" + UrlEscapePercent(u) + "&sign=" + Sign(signedText);
    CCurlHttp http;
    std::string reply;
    if (!http.UploadFiles(Host() + "/api/speech/upload?" + query, {text::ToPathBytes(path)},
                          &reply))
      return false;
    return ReadSpeechUploadReply(reply, task, error);
  } catch (const std::exception&) {
    return false;
  }
}

bool CSpeechApiClient::StartTask(SpeechTask& task) {
  try {
    const int advanced = g_config.SplitAudio ? 0 : 1;
    const std::string g = NewGuidString();
    const std::string t = std::to_string(GetUnixTime32());
    const std::string u = UserName();
    const std::string m = std::to_string(model);
    const std::string seq = std::to_string(task.sequence);
    // A parameter added or renamed must go into both strings, here at its place in key order: name
    // stands before nodeId, and p before pid.
    const std::string signedText = "advanced=" + std::to_string(advanced) +
                                   "&fileId=" + task.fileId + "&g=" + g + "&name=" + task.name +
                                   "&nodeId=" + task.nid + "&p=61&pid=" + m + "&sequence=" + seq +
                                   "&t=" + t + "&u=" + u;
    const std::string query =
        "advanced=" + std::to_string(advanced) + "&fileId=" + UrlEscapePercent(task.fileId) +
        "&g=" + UrlEscapePercent(g) + "&name=" + UrlEscapePercent(task.name) +
        "&nodeId=" + UrlEscapePercent(task.nid) + "&p=61&pid=" + m + "&sequence=" + seq +
        "&t=" + t + "&u=" + UrlEscapePercent(u) + "&sign=" + Sign(signedText);
    CCurlHttp http;
    const std::string reply = http.Get(Host() + "/api/speech/speech2text?" + query,
                                       Credential(L"BasicUser"), Credential(L"BasicPassword"));
    return ReadSpeechTaskReply(reply, task.taskId);
  } catch (const std::exception&) {
    return false;
  }
}

int32_t CSpeechApiClient::QueryStatus(const std::string& nid, int taskId, int sequence) {
  try {
    const std::string g = NewGuidString();
    const std::string t = std::to_string(GetUnixTime32());
    const std::string u = UserName();
    const std::string signedText = "g=" + g + "&nodeId=" + nid +
                                   "&p=61&sequence=" + std::to_string(sequence) + "&t=" + t +
                                   "&taskId=" + std::to_string(taskId) + "&u=" + u;
    const std::string query = "g=" + UrlEscapePercent(g) + "&nodeId=" + UrlEscapePercent(nid) +
                              "&p=61&sequence=" + std::to_string(sequence) + "&t=" + t +
                              "&taskId=" + std::to_string(taskId) + "&u=" + UrlEscapePercent(u) +
                              "&sign=" + Sign(signedText);
    CCurlHttp http;
    const std::string reply = http.Get(Host() + "/api/speech/getStatus?" + query,
                                       Credential(L"BasicUser"), Credential(L"BasicPassword"));
    return ReadSpeechStatusReply(reply, text);
  } catch (const std::exception&) {
    return kStatusFailed;
  }
}

std::wstring CSpeechApiClient::Recognize(const std::wstring& path, int devPid,
                                         const std::atomic<bool>* cancel) {
  // 1837 is sent as 80001; other numbers go unchanged, so 1537 stays 1537.
  model = devPid == 1837 ? 80001 : devPid;
  text.clear();
  error.clear();
  SpeechTask task;
  if (Upload(path, task) && StartTask(task)) {
    for (;;) {
      if (cancel && *cancel) break;
      // The wait is cut into slices of at most 50 ms so that a cancel is noticed soon: 5000 gives
      // 100 slices, 120 gives 50, 50 and 20. An interval of 0 or less skips the wait. A cancel
      // during the wait still lets one status query go out, and if that one reports done, its text
      // is returned.
      for (int waited = 0; waited < pollIntervalMs && !(cancel && *cancel); waited += 50)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(50, pollIntervalMs - waited)));
      // Done and failed both end the loop. A failed query is not tried again, and text is then
      // still empty.
      if (QueryStatus(task.nid, task.taskId, task.sequence) != kStatusRunning) break;
    }
  }
  return text;
}
