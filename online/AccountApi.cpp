#include "online/AccountApi.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/CurlClient.h"
#include "common/CurlHttp.h"
#include "common/JsonFields.h"
#include "common/LangData.h"
#include "common/Md5.h"
#include "common/ServiceKeys.h"
#include "common/ServiceSettings.h"
#include "common/TextUtil.h"
#include "common/Version.h"
#include "online/SavedAccount.h"
#include "online/Update.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr int kProductId = 61;
constexpr size_t kMaxEncodedBytes = 1023;
constexpr size_t kMaxDebugLogUrl = 8192;
constexpr int kFallbackTimeoutMs = 20000;

using Query = std::vector<std::pair<std::wstring, std::wstring>>;

std::string Utf8(const std::wstring& wide) { return text::ToUtf8(wide); }

// Percent-encoding of bytes by the account server's rules; no length limit.
std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  static const char kKept[] = "!'()*-./:_~";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr(kKept, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::wstring ReadProgramValue(const wchar_t* name, size_t maxChars) {
  std::wstring value;
  if (!RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, name, value)) return {};
  value = value.substr(0, value.find(L'\0'));
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

// The machine id that the update object settled at start-up (16 characters or empty).
std::wstring MachineUid() { return g_update.uid; }

// The stored advertising id, without deriving one.
std::wstring StoredAdId() { return ReadProgramValue(L"AdId", 259); }

// The store-edition channel: "oem.ini" [Partner] Id in the program folder, "0" by default.
std::wstring PartnerId() {
  return GetPrivateProfileStringW(L"Partner", L"Id", L"0", PathJoin(g_programFolder, L"oem.ini"),
                                  260);
}

std::wstring Setting(const wchar_t* section, const wchar_t* key) {
  return GetServiceSetting(section, key);
}

// Numbers and booleans read as text.
std::wstring JsonText(const Json::Value& object, const char* name) {
  return text::FromUtf8(JsonMemberText(object, name));
}

enum class Success { ResultIsOne, ResultNonZero };

// Common reply handling; root holds the parsed reply on success.
bool HandleReply(const std::string& body, Success test, Json::Value& root, std::wstring& errInfo,
                 std::wstring& errMsg) {
  if (body.empty() || body[0] != '{') {
    errInfo = L"ErrNetworkLost";
    return false;
  }
  if (!ParseJsonObject(body, root, true)) return false;
  unsigned result = 0;
  const bool ok = ReadJsonUInt(root, "result", result, JsonPresence::Required) &&
                  (test == Success::ResultIsOne ? result == 1 : result != 0);
  if (!ok) {
    errInfo = JsonText(root, "errInfo");
    errMsg = JsonText(root, "errMsg");
  }
  return ok;
}

struct SignedRequest {
  std::wstring signedText;
  std::wstring url;
  bool ok = false;  // false when a value was too long to place in the address
};

SignedRequest BuildRequest(CAccountApi& api, const std::wstring& page, const Query& query) {
  SignedRequest r;
  std::wstring encoded;
  for (const auto& [key, value] : query) {
    const std::wstring e = api.UrlEncodeUtf8(value);
    if (e.empty() && !value.empty()) return r;
    if (!r.signedText.empty()) {
      r.signedText += L'&';
      encoded += L'&';
    }
    r.signedText += key + L"=" + value;
    encoded += key + L"=" + e;
  }
  r.url = Setting(L"Hosts", L"AccountServer") + L"/v1.0/" + page + L"?" + encoded + L"&s=" +
          api.Sign(r.signedText);
  r.ok = true;
  return r;
}

// Sends the signed query to the page; false (with "ParamErr") when a value is too long to send.
bool SendSignedQuery(CAccountApi& api, const std::wstring& page, const Query& query,
                     std::wstring& errInfo, std::wstring& errMsg, std::string& body) {
  const SignedRequest request = BuildRequest(api, page, query);
  if (!request.ok) {
    errInfo = L"ParamErr";
    errMsg = L"参数错误";
    return false;
  }
  body = api.HttpGet(request.url, true);
  return true;
}

// Sends the signed query to a page that answers with a plain result.
bool SendResultQuery(CAccountApi& api, const std::wstring& page, const Query& query,
                     std::wstring& errInfo, std::wstring& errMsg) {
  std::string body;
  return SendSignedQuery(api, page, query, errInfo, errMsg, body) &&
         ReadResultReply(body, errInfo, errMsg);
}

}  // namespace

std::wstring CAccountApi::Sign(const std::wstring& textToSign) {
  return text::FromUtf8(Md5Hex(Utf8(textToSign + GetLangText(L"SK"))));
}

std::wstring CAccountApi::UrlEncodeUtf8(const std::wstring& value) {
  const std::string encoded = PercentEncode(Utf8(value));
  if (encoded.size() > kMaxEncodedBytes) return {};
  return text::FromUtf8(encoded);
}

std::wstring CAccountApi::HashPassword(const std::wstring& password) {
  return text::FromUtf8(Md5Hex(Utf8(password)));
}

void CAccountApi::SetTimeLimit(int ms, const std::atomic<bool>* cancel) {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  cancel_ = cancel;
}

bool CAccountApi::TimeIsUp() const {
  return (cancel_ && cancel_->load()) ||
         (deadline_ && std::chrono::steady_clock::now() >= *deadline_);
}

int CAccountApi::FallbackTimeMs(int wanted) const {
  if (!deadline_) return wanted;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline_ - std::chrono::steady_clock::now())
                        .count();
  return static_cast<int>(std::max<long long>(1, std::min<long long>(wanted, left)));
}

std::string CAccountApi::CurlGet(const std::wstring& url) {
  CCurlHttp http(0);
  if (deadline_ || cancel_) http.SetAbortCheck([this] { return TimeIsUp(); });
  return http.Get(Utf8(url), Utf8(Setting(L"Credentials", L"BasicUser")),
                  Utf8(Setting(L"Credentials", L"BasicPassword")));
}

std::string CAccountApi::HttpGet(const std::wstring& url, bool decode) {
  std::string body = CurlGet(url);
  if (body.empty() && !TimeIsUp()) {
    std::wstring fallback = GetStringFromUrl(url, FallbackTimeMs(kFallbackTimeoutMs));
    if (fallback.empty() && !TimeIsUp())
      fallback = InternetGetString(url, 1, FallbackTimeMs(kFallbackTimeoutMs));
    body = Utf8(fallback);
  }
  if (decode) body = Utf8ToAnsi(body);
  return body;
}

bool CAccountApi::GetUserInfo(const std::wstring& accountName, const std::wstring& password,
                              int loginType, std::wstring& errInfo, std::wstring& errMsg) {
  try {
    const Query query = {{L"lc", L"zh_CN"},
                         {L"partner_id", PartnerId()},
                         {L"password", HashPassword(password)},
                         {L"product_id", std::to_wstring(kProductId)},
                         {L"reg_type", std::to_wstring(loginType)},
                         {L"uid", MachineUid()},
                         {L"username", accountName},
                         {L"version", GetAppVersion()}};
    std::string body;
    std::map<std::string, std::string> serviceKeys;
    if (!SendSignedQuery(*this, L"getuserinfo.php", query, errInfo, errMsg, body) ||
        !ReadUserInfoReply(body, errInfo, errMsg, serviceKeys))
      return false;
    const std::pair<const char*, CServiceKey*> keys[] = {
        {"AAI", &g_speechAppId}, {"AAK", &g_speechApiKey}, {"ASK", &g_speechSecretKey}};
    for (const auto& [name, key] : keys) {
      const auto found = serviceKeys.find(name);
      if (found != serviceKeys.end()) key->Set(found->second);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CAccountApi::Register(const std::wstring& accountName, const std::wstring& password,
                           const std::wstring& verifyCode, int loginType, std::wstring& errInfo,
                           std::wstring& errMsg) {
  try {
    const Query query = {{L"adid", StoredAdId()},
                         {L"lc", L"zh_CN"},
                         {L"partner_id", PartnerId()},
                         {L"password", HashPassword(password)},
                         {L"product_id", std::to_wstring(kProductId)},
                         {L"reg_type", std::to_wstring(loginType)},
                         {L"uid", MachineUid()},
                         {L"username", accountName},
                         {L"verify", verifyCode},
                         {L"version", GetAppVersion()}};
    return SendResultQuery(*this, L"register.php", query, errInfo, errMsg);
  } catch (const std::exception&) {
    return false;
  }
}

bool CAccountApi::SendCaptcha(const std::wstring& mobile, std::wstring& errInfo,
                              std::wstring& errMsg) {
  try {
    const Query query = {{L"by_mobile", L"1"},
                         {L"email", L""},
                         {L"lc", L"zh_CN"},
                         {L"mobile", mobile},
                         {L"product_id", std::to_wstring(kProductId)},
                         {L"type", L"3"},
                         {L"username", mobile},
                         {L"version", GetAppVersion()}};
    return SendResultQuery(*this, L"sendcaptcha.php", query, errInfo, errMsg);
  } catch (const std::exception&) {
    return false;
  }
}

std::wstring CAccountApi::GetQQLoginUrl() {
  const Query query = {{L"lc", L"zh_CN"},
                       {L"product_id", std::to_wstring(kProductId)},
                       {L"version", GetAppVersion()}};
  return BuildRequest(*this, L"login_authorized/qq/login.php", query).url;
}

bool CAccountApi::CreateDebugLog(const std::wstring& title, const wchar_t* content) {
  try {
    const std::wstring url =
        Setting(L"Hosts", L"DebugLogHost") + L"/api/debug_log/create?product_id=" +
        std::to_wstring(kProductId) + L"&title=" +
        text::FromUtf8(PercentEncode(WideToUtf8String(title))) + L"&content=" +
        text::FromUtf8(PercentEncode(WideToUtf8String(content ? content : L""))) + L"&version=" +
        text::FromUtf8(PercentEncode(Utf8(GetAppVersion2())));
    if (url.size() > kMaxDebugLogUrl) return false;  // refused rather than cut
    return ReadDebugLogReply(CurlGet(url));
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadUserInfoReply(const std::string& body, std::wstring& errInfo, std::wstring& errMsg,
                       std::map<std::string, std::string>& serviceKeys) {
  try {
    Json::Value root;
    if (!HandleReply(body, Success::ResultIsOne, root, errInfo, errMsg)) return false;
    unsigned logout = 0;
    if (!ReadJsonUInt(root, "logout", logout)) {
      errInfo = JsonText(root, "errInfo");
      errMsg = JsonText(root, "errMsg");
      return false;
    }
    if (logout == 1) {
      errInfo = L"ForceLogout";
      return false;
    }
    const Json::Value& config = JsonMember(root, "a2tConfig");
    for (const char* name : {"AAI", "AAK", "ASK"}) {
      std::string key;
      if (JsonToText(JsonMember(config, name), key) && !key.empty())
        serviceKeys[name] = Base64DecodeString(key);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadResultReply(const std::string& body, std::wstring& errInfo, std::wstring& errMsg) {
  try {
    Json::Value root;
    return HandleReply(body, Success::ResultNonZero, root, errInfo, errMsg);
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadDebugLogReply(const std::string& body) {
  try {
    if (body.empty() || body[0] != '{') return false;
    Json::Value root;
    if (!ParseJsonObject(body, root, true)) return false;
    int code = 0;
    return ReadJsonInt(root, "code", code) && code == 1;
  } catch (const std::exception&) {
    return false;
  }
}

std::string CAccountApi::DecodeBase64(const std::string& textToDecode) {
  return Base64DecodeString(textToDecode);
}

std::wstring CAccountApi::GetHelpUrl() {
  return Setting(L"Hosts", L"ProductSite") + L"/help.html?product_id=" +
         std::to_wstring(kProductId);
}
