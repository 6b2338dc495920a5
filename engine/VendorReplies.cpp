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
  if (!reply.isObject() || !reply["err_no"].isInt()) {
    error = L"JsonFormatErr";
    return {};
  }
  const int code = reply["err_no"].asInt();
  if (code == 0) {
    const Json::Value& result = reply["result"];
    if (!result.isArray()) {
      error = L"JsonFormatErr";
      return {};
    }
    std::wstring text;
    for (const auto& piece : result) {
      if (!piece.isString()) {
        error = L"JsonFormatErr";
        return {};
      }
      text += text::FromUtf8(piece.asString());
    }
    return text;
  }
  if (std::find(std::begin(kKnownVendorErrors), std::end(kKnownVendorErrors), code) !=
      std::end(kKnownVendorErrors)) {
    error = L"ErrBaidu" + std::to_wstring(code);
    return {};
  }
  const Json::Value& message = reply["err_msg"];
  error = message.isString() ? text::FromUtf8(Utf8ToAnsi(message.asString()))
                             : std::wstring(L"JsonFormatErr");
  return {};
}

std::string ReadAccessTokenReply(const std::string& reply) {
  Json::Value value;
  if (!ParseJsonObject(reply, value) || !value["access_token"].isString()) return {};
  return value["access_token"].asString();
}

std::string ReadTaskIdReply(const std::string& reply) {
  Json::Value value;
  if (!ParseJsonObject(reply, value) || !value["task_id"].isString()) return {};
  return value["task_id"].asString();
}

int ReadLongAudioQueryReply(const std::string& reply, bool english, bool autoUpper,
                            std::wstring& result, std::wstring& error) {
  Json::Value value;
  if (!ParseJsonObject(reply, value)) return -1;
  const Json::Value& tasks = value["tasks_info"];
  if (!tasks.isArray() || tasks.size() != 1) return -1;
  const Json::Value& task = tasks[0u];
  const std::string status = task["task_status"].asString();
  if (status == "Running") return 0;
  if (status == "Failure") {
    error = text::FromUtf8(Utf8ToAnsi(task["task_result"]["err_msg"].asString()));
    return -1;
  }
  if (status != "Success") return -1;
  const Json::Value& detailed = task["task_result"]["detailed_result"];
  if (!detailed.isArray()) return 1;
  std::wstring text = result;
  for (const auto& sentence : detailed) {
    for (const auto& res : sentence["res"]) {
      std::wstring piece = text::FromUtf8(res.asString());
      if (!text.empty()) text += english ? L"." : L"\u3002";
      if (english && autoUpper && piece.size() > 1 && piece[0] >= L'a' && piece[0] <= L'z')
        piece[0] = static_cast<wchar_t>(piece[0] - 0x20);
      text += piece;
    }
  }
  result = std::move(text);
  return 1;
}
