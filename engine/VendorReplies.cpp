/*
 * Reads JSON replies into plain results and reports failures as values. Short audio needs one
 * reader; for long audio the token, the task id and the query reply each have their own, and the
 * last returns 0 as long as the task runs. No reader keeps state. error is written on failures
 * only, so a caller that reuses the string must clear it.
 */
#include "engine/VendorReplies.h"

#include <algorithm>
#include <iterator>

#include "common/CurlHttp.h"
#include "common/JsonFields.h"
#include "platform/text.h"

namespace {

// The short-audio reply codes that have a message of their own ("ErrBaidu3301", ...).
constexpr int kKnownVendorErrors[] = {3301, 3303, 3307, 3309, 3310, 3313, 3314, 3315, 3316};

}  // namespace

std::wstring ReadRecognizeReply(const Json::Value& reply, std::wstring& error) {
  // A reply whose members are not of the kinds the vendor sends is not read further.
  int code = 0;
  // code starts at 0, the success value, so a failed read has to return here or it would pass for
  // a success.
  if (!ReadJsonInt(reply, "err_no", code, JsonPresence::Required)) {
    error = L"JsonFormatErr";
    return {};
  }
  if (code == 0) {
    const Json::Value& result = JsonMember(reply, "result");
    if (!result.isArray()) {
      error = L"JsonFormatErr";
      return {};
    }
    std::wstring text;
    for (const auto& piece : result) {
      std::string bytes;
      if (!JsonToText(piece, bytes)) {
        error = L"JsonFormatErr";
        return {};
      }
      text += text::FromUtf8(bytes);
    }
    return text;
  }
  if (std::find(std::begin(kKnownVendorErrors), std::end(kKnownVendorErrors), code) !=
      std::end(kKnownVendorErrors)) {
    error = L"ErrBaidu" + std::to_wstring(code);
    return {};
  }
  std::string message;
  error = JsonToText(JsonMember(reply, "err_msg"), message) ? text::FromUtf8(Utf8ToAnsi(message))
                                                            : std::wstring(L"JsonFormatErr");
  return {};
}

std::string ReadAccessTokenReply(const std::string& reply) {
  Json::Value value;
  std::string token;
  if (!ParseJsonObject(reply, value) || !ReadJsonText(value, "access_token", token)) return {};
  return token;
}

std::string ReadTaskIdReply(const std::string& reply) {
  Json::Value value;
  std::string id;
  if (!ParseJsonObject(reply, value) || !ReadJsonText(value, "task_id", id)) return {};
  return id;
}

int ReadLongAudioQueryReply(const std::string& reply, bool english, bool autoUpper,
                            std::wstring& result, std::wstring& error) {
  Json::Value value;
  if (!ParseJsonObject(reply, value)) return -1;
  const Json::Value& tasks = JsonMember(value, "tasks_info");
  // Exactly one task is accepted; this failure, like an unreadable reply, returns -1 without
  // touching error.
  if (!tasks.isArray() || tasks.size() != 1) return -1;
  const Json::Value& task = tasks[0u];
  std::string status;
  if (!task.isObject() || !ReadJsonText(task, "task_status", status)) {
    error = L"JsonFormatErr";
    return -1;
  }
  if (status == "Running") return 0;
  const Json::Value& taskResult = JsonMember(task, "task_result");
  if (!taskResult.isNull() && !taskResult.isObject()) {
    error = L"JsonFormatErr";
    return -1;
  }
  if (status == "Failure") {
    std::string message;
    if (!ReadJsonText(taskResult, "err_msg", message)) {
      error = L"JsonFormatErr";
      return -1;
    }
    error = text::FromUtf8(Utf8ToAnsi(message));
    return -1;
  }
  if (status != "Success") return -1;
  const Json::Value& detailed = JsonMember(taskResult, "detailed_result");
  // A success without a detailed_result array counts as done and adds nothing to result.
  if (!detailed.isArray()) return 1;
  // Works on a copy, so a faulty piece further on leaves result as it was.
  std::wstring text = result;
  for (const auto& sentence : detailed) {
    if (!sentence.isObject()) {
      error = L"JsonFormatErr";
      return -1;
    }
    for (const auto& res : JsonMember(sentence, "res")) {
      std::string bytes;
      if (!JsonToText(res, bytes)) {
        error = L"JsonFormatErr";
        return -1;
      }
      std::wstring piece = text::FromUtf8(bytes);
      // The separator goes before a piece, so none trails at the end, and text already in result
      // is separated from the first new piece too.
      if (!text.empty()) text += english ? L"." : L"\u3002";
      // Only a to z change, and one-letter pieces stay as they are: with both flags set, "hello"
      // and "b" on an empty result give "Hello.b" (h is 0x68, less 0x20 is 0x48, H).
      if (english && autoUpper && piece.size() > 1 && piece[0] >= L'a' && piece[0] <= L'z')
        piece[0] = static_cast<wchar_t>(piece[0] - 0x20);
      text += piece;
    }
  }
  result = std::move(text);
  return 1;
}
