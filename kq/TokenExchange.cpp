#include "kq/TokenExchange.h"

#include <curl/curl.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "common/Base64.h"
#include "common/CurlHttp.h"
#include "common/Guid.h"
#include "common/JsonFields.h"
#include "common/ServiceSettings.h"
#include "kq/KQ.h"
#include "kq/KQState.h"
#include "platform/text.h"

namespace kq {
namespace {

std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

// A GUID as 32 upper-case hex digits without separators; empty when none can be made.
std::string NewNonce() {
  std::string guid = NewGuidString();
  std::string nonce;
  for (char c : guid)
    if (c != '-') nonce += c;
  return nonce.size() == 32 ? nonce : std::string();
}

// libcurl's escaping: every byte but letters, digits and "-._~" as "%XX".
std::string CurlEscape(const std::string& value) {
  std::string escaped;
  if (char* e = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()))) {
    escaped = e;
    curl_free(e);
  }
  return escaped;
}

std::string NowMilliseconds() {
  using namespace std::chrono;
  return std::to_string(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A member read as text: text as it came, numbers in decimal, booleans as words, else empty.
std::string MemberText(const Json::Value& object, const char* name) {
  const Json::Value& value = JsonMember(object, name);
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isInt64()) return std::to_string(value.asInt64());
  if (value.isUInt64()) return std::to_string(value.asUInt64());
  if (value.isDouble()) return Json::valueToString(value.asDouble());
  return {};
}

// "code": missing or null 0, integers as they are, reals cut, booleans 1 and 0; other kinds
// (text, array, object) and numbers beyond 64 bits are no code at all.
bool ReadCode(const Json::Value& reply, long long& code) {
  const Json::Value& value = JsonMember(reply, "code");
  int64_t integer = 0;
  double real = 0;
  if (value.isNull()) {
    code = 0;
  } else if (value.isBool()) {
    code = value.asBool() ? 1 : 0;
  } else if (JsonToInt64(value, integer)) {
    code = integer;
  } else if (value.type() == Json::realValue && JsonToDouble(value, real) && real > -9.2e18 &&
             real < 9.2e18) {
    code = static_cast<long long>(real);
  } else {
    return false;
  }
  return true;
}

std::string TokenServiceUrl() {
  std::string base = text::ToUtf8(GetServiceSetting(L"Hosts", L"TokenService"));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kTokenPath;
}

}  // namespace

std::string BuildSignText(const std::map<std::string, std::string>& params) {
  std::string text;
  for (const auto& [key, value] : params) {
    if (key == "sign" || value.empty()) continue;
    if (!text.empty()) text += '&';
    text += key + "=" + value;
  }
  return text;
}

std::string BuildRequestSign(const std::map<std::string, std::string>& params) {
  return RsaSha256SignBase64(BuildSignText(params).c_str());
}

std::string RsaSha256SignBase64(const char* text) {
  std::string key;
  KQState::Instance().WithCallback([&](IKQCallback& cb) { key = CopyText(cb.GetPrivateKey()); });
  return RsaSha256SignBase64(text, key);
}

std::string RsaSha256SignBase64(const char* text, const std::string& keyBase64) {
  if (!text) return {};
  const std::string pem =
      "-----BEGIN RSA PRIVATE KEY-----\n" + keyBase64 + "\n-----END RSA PRIVATE KEY-----\n";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                &BIO_free);
  if (!bio) return {};
  // The lines name PKCS#1; a PKCS#8 body inside them is read too (DER decoders of both forms).
  EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!raw) {
    const std::string der = Base64DecodeString(keyBase64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    raw = der.empty() ? nullptr : d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text),
                     strlen(text)) != 1)
    return {};
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(text), strlen(text)) != 1)
    return {};
  signature.resize(length);
  return Base64Encode(signature);
}

void BuildRequestBody(const std::map<std::string, std::string>& params, std::string& body) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : params) object[key] = key == "sign" ? value : CurlEscape(value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  body = writer.write(object);
#pragma GCC diagnostic pop
}

std::vector<std::string> BuildHeaderLines(const std::string& token, const std::string& realm) {
  const std::map<std::string, std::string> headers = {
      {"Content-Type", "application/json;charset:utf-8"}, {"realm", realm}, {"token", token}};
  std::vector<std::string> lines;
  for (const auto& [key, value] : headers) lines.push_back(key + ":" + value);
  return lines;
}

bool ReadTokenReply(const std::string& reply) {
  Json::Value root;
  if (!ParseJsonObjectReply(reply, root)) return false;
  long long code = -1;
  const bool haveCode = ReadCode(root, code);
  if (haveCode && code == kTokenAccepted) {
    const Json::Value& data = JsonMember(root, "data");
    KQState& state = KQState::Instance();
    if (data.isString()) {
      state.SetUserId(data.asString());
    } else if (data.isObject()) {
      state.SetUser(MemberText(data, "tobrinId"), MemberText(data, "account"));
    } else {
      return false;
    }
    return !state.UserId().empty();
  }
  const std::string message = MemberText(root, "message");
  const int reported = haveCode ? static_cast<int>(code) : -1;
  KQState::Instance().WithCallback([&](IKQCallback& cb) { cb.OnError(message.c_str(), reported); });
  return false;
}

bool ExchangeToken() {
  KQState& state = KQState::Instance();
  std::string appId, mchId;
  if (!state.WithCallback([&](IKQCallback& cb) {
        mchId = CopyText(cb.GetMchId());
        appId = CopyText(cb.GetAppId());
      }))
    return false;
  const std::string token = state.Token();
  const std::string realm = text::ToUtf8(GetServiceSetting(L"Hosts", L"TokenRealm"));
  std::map<std::string, std::string> params = {
      {"mchId", mchId},      {"appId", appId},
      {"signType", "RSA2"},  {"timestamp", NowMilliseconds()},
      {"nonce", NewNonce()}, {"version", "2.0"}};
  params["sign"] = BuildRequestSign(params);
  std::string body;
  BuildRequestBody(params, body);
  CCurlHttp http(0);
  const std::string reply =
      http.PostWithHeaders(TokenServiceUrl(), body, BuildHeaderLines(token, realm));
  return ReadTokenReply(reply);
}

}  // namespace kq
