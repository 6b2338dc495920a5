/*
 * Sends audio in one JSON request and returns a JSON object, whether it came from the server or
 * was made here. Recognize and RecognizePro differ only in the path they hand to Post. Post first
 * asks Token for the access token, which is fetched on first need and kept in token_, and gives up
 * before sending audio when there is none. Failures made here carry err_no and err_msg like the
 * server's, so callers read both the same way.
 */
#include "engine/VendorSpeechClient.h"

#include <curl/curl.h>

#include <cstdlib>

#include "common/Base64.h"
#include "common/CurlHttp.h"
#include "common/JsonFields.h"
#include "common/LangData.h"
#include "common/ServiceSettings.h"
#include "platform/text.h"

namespace {

std::string Escape(const std::string& text) {
  // curl allocates the result, so it is copied before curl_free; a null result becomes an empty
  // text.
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string Host() { return text::ToUtf8(GetServiceSetting(L"Hosts", L"VendorSpeechHost")); }

Json::Value Failure(int code, const std::string& message) {
  Json::Value reply(Json::objectValue);
  reply["err_no"] = code;
  reply["err_msg"] = message;
  return reply;
}

Json::Value NoReply() { return Failure(-1, text::ToUtf8(GetLangText(L"NetworkError"))); }

}  // namespace

CVendorSpeechClient::CVendorSpeechClient(std::string appId, std::string apiKey,
                                         std::string secretKey)
    : appId_(std::move(appId)), apiKey_(std::move(apiKey)), secretKey_(std::move(secretKey)) {}

std::string CVendorSpeechClient::TokenRequestBody(const std::string& apiKey,
                                                  const std::string& secretKey) {
  return "client_id=" + Escape(apiKey) + "&client_secret=" + Escape(secretKey) +
         "&grant_type=client_credentials";
}

std::string CVendorSpeechClient::Token(Json::Value& failure) {
  if (!token_.empty()) return token_;
  CCurlHttp http;
  const std::string reply =
      http.Post(Host() + "/oauth/2.0/token", TokenRequestBody(apiKey_, secretKey_),
                "Content-Type: application/x-www-form-urlencoded");
  Json::Value value;
  std::string token;
  if (!ParseJsonObjectReply(reply, value)) {
    failure = NoReply();
  } else if (ReadJsonText(value, "access_token", token) && !token.empty()) {
    token_ = token;
  } else {
    failure = Failure(3302, "authentication failed");
  }
  // A failed attempt leaves token_ empty, so the next request tries again.
  return token_;
}

Json::Value CVendorSpeechClient::Post(const char* path, const std::string& audio,
                                      const std::string& format, int rate,
                                      const std::map<std::string, std::string>& options) {
  Json::Value failure;
  const std::string token = Token(failure);
  if (token.empty()) return failure;

  Json::Value request(Json::objectValue);
  request["format"] = format;
  request["rate"] = rate;
  request["channel"] = 1;
  // 32 Base64 characters cover 24 bytes, so only the first 24 bytes of appId_ shape this value; a
  // shorter text is used whole.
  request["cuid"] = Base64Encode(appId_).substr(0, 32);
  request["token"] = token;
  // Options come after the fields above and can replace them, for example rate, but not speech and
  // len, which are set later. dev_pid is sent as a number; text that does not start with one
  // becomes 0.
  for (const auto& [name, value] : options) {
    if (name == "dev_pid")
      request[name] = std::atoi(value.c_str());
    else
      request[name] = value;
  }
  request["speech"] = Base64Encode(audio);
  // The length counts the raw bytes, not the Base64 text: 3 bytes of audio give 4 characters in
  // speech and 3 here.
  request["len"] = Json::UInt64(audio.size());
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";

  CCurlHttp http;
  const std::string reply = http.Post(Host() + path, Json::writeString(writer, request),
                                      "Content-Type: application/json");
  Json::Value value;
  return ParseJsonObjectReply(reply, value) ? value : NoReply();
}

Json::Value CVendorSpeechClient::Recognize(const std::string& audio, const std::string& format,
                                           int rate,
                                           const std::map<std::string, std::string>& options) {
  return Post("/server_api", audio, format, rate, options);
}

Json::Value CVendorSpeechClient::RecognizePro(const std::string& audio, const std::string& format,
                                              int rate,
                                              const std::map<std::string, std::string>& options) {
  return Post("/pro_api", audio, format, rate, options);
}
