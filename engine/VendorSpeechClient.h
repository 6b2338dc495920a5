#pragma once
// The speech vendor's short-audio recognition as this program uses it. The client takes its own
// access token from the vendor's token endpoint with the account's API key and secret key (once
// per client), then posts the audio, Base64 in a JSON request, to the recognition endpoint. The
// vendor's address is the "VendorSpeechHost" service setting.
//
// Replies are the vendor's JSON: "err_no" (0 for success), "err_msg", and "result" (the texts).
// A request that gets no readable reply gives {"err_no": -1, "err_msg": <"NetworkError" text>};
// a refused token gives the vendor's 3302.
#include <json/json.h>

#include <map>
#include <string>

class CVendorSpeechClient {
 public:
  CVendorSpeechClient(std::string appId, std::string apiKey, std::string secretKey);

  // Short-audio recognition with the model of options["dev_pid"].
  Json::Value Recognize(const std::string& audio, const std::string& format, int rate,
                        const std::map<std::string, std::string>& options);
  // The pro recognition (the vendor's large model).
  Json::Value RecognizePro(const std::string& audio, const std::string& format, int rate,
                           const std::map<std::string, std::string>& options);

  // The body of a token request: the pairs in key order, keys and values escaped.
  static std::string TokenRequestBody(const std::string& apiKey, const std::string& secretKey);

 private:
  Json::Value Post(const char* path, const std::string& audio, const std::string& format, int rate,
                   const std::map<std::string, std::string>& options);
  std::string Token(Json::Value& failure);

  std::string appId_;
  std::string apiKey_;
  std::string secretKey_;
  std::string token_;
};
