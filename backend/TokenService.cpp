/*
 * Answers a signed login exchange: the JSON body is unpacked into sorted parameters, the signed
 * text is rebuilt from them and verified with the public key, and only then are the application,
 * the protocol values and the token looked at. The user's id is cut out of the token itself, so
 * nothing is stored between requests. Exchange does not change the object, and each refusal
 * returns at once with its own code.
 */
#include "backend/TokenService.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace backend {
namespace {

constexpr const char* kPath = "/cloud-intermodal-core/api/v1/oauth/token";
constexpr const char* kTokenPrefix = "kq-token-";

Json::Value Reply(int code, const std::string& message) {
  Json::Value reply;
  reply["code"] = code;
  reply["message"] = message;
  return reply;
}

// The buffer is sized for whole groups of four characters, and the padding is taken off afterwards
// because EVP_DecodeBlock counts it as zero bytes. For "QUI=" it reports 3 bytes, one "=" lowers
// that to 2, and the result is "AB". A malformed text gives an empty string, which VerifySignature
// treats as a failure.
std::string Base64Decode(const std::string& text) {
  std::string out((text.size() / 4 + 1) * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) return {};
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace

bool TokenService::VerifySignature(const std::string& text,
                                   const std::string& signatureBase64) const {
  const std::string signature = Base64Decode(signatureBase64);
  if (signature.empty()) return false;
  // The key file is opened on each call, so a replaced key takes effect with the next request. A
  // missing file counts as a failed check.
  FILE* file = fopen(secrets_.Path("store-public.pem").c_str(), "r");
  if (!file) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PUBKEY(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  fclose(file);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The order matters: the key and the context may be null, and the && chain stops before either
  // is used. OpenSSL returns other values than 1 for a mismatch or an error, hence the exact
  // comparison.
  return key && ctx &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

Json::Value TokenService::Exchange(const std::string& body, const std::string& token) const {
  Json::Value request;
  if (!ParseJson(body, request) || !request.isObject()) return Reply(40000, "bad request body");
  std::map<std::string, std::string> params;
  for (const auto& name : request.getMemberNames()) {
    if (!request[name].isString()) return Reply(40000, "bad member " + name);
    // The signature is kept as it came, since it is Base64 and not percent-escaped. The false
    // argument keeps a "+" in the other values as a plus instead of turning it into a space.
    params[name] = name == "sign" ? request[name].asString()
                                  : httplib::detail::decode_url(request[name].asString(), false);
  }
  // The map iterates in key order, which gives the sorted text the signature covers. With b=2,
  // a=1, an empty c and a sign, the text becomes "a=1&b=2".
  std::string signText;
  for (const auto& [key, value] : params) {
    if (key == "sign" || value.empty()) continue;
    signText += (signText.empty() ? "" : "&") + key + "=" + value;
  }
  // Indexing the map with an absent name yields an empty text, so a request without "sign" ends
  // here with 40001.
  if (!VerifySignature(signText, params["sign"])) return Reply(40001, "sign error");
  if (params["appId"] != secrets_.Credential("StoreAppId") ||
      params["mchId"] != secrets_.Credential("StoreMchId"))
    return Reply(40003, "unknown application");
  if (params["signType"] != "RSA2" || params["version"] != "2.0")
    return Reply(40000, "bad signType or version");
  // rfind with position 0 matches only at the start, and a bare prefix is refused because it names
  // no user. "kq-token-42" gives the id "42" and the account "store-42".
  if (token.rfind(kTokenPrefix, 0) != 0 || token.size() == strlen(kTokenPrefix))
    return Reply(40100, "token invalid");
  const std::string user = token.substr(strlen(kTokenPrefix));
  Json::Value reply = Reply(10000, "success");
  reply["data"]["tobrinId"] = user;
  reply["data"]["account"] = "store-" + user;
  return reply;
}

void TokenService::Register(Routes& routes) {
  routes.Post(kPath, [this](const httplib::Request& request, httplib::Response& response) {
    SendJson(response, Exchange(request.body, request.get_header_value("token")));
  });
}

}  // namespace backend
