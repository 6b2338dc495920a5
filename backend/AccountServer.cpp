/*
 * Answers the account client's HTTP requests for user info, registration, SMS codes, the QQ
 * sign-in page and the debug log. Register binds the paths to the handlers. The account handlers
 * check the signature first, then the parameters, and only then ask the account store or the SMS
 * service. They reply in JSON with result 1, or through Fail with result 0 and an error key. A
 * phone account is registered with a code that SendCaptcha issued earlier, so that request has to
 * come first.
 */
#include "backend/AccountServer.h"

#include <cctype>
#include <ctime>

#include "backend/Digest.h"
#include "backend/FormFields.h"

namespace backend {
namespace {

const std::map<std::string, std::string>& ErrorTexts() {
  static const std::map<std::string, std::string> texts = {
      {"SignErr", "签名错误"},
      {"UserNotExist", "用户不存在"},
      {"PasswordErr", "密码错误"},
      {"ParamErr", "参数错误"},
      {"ServerErr", "服务器错误，请稍后再试"},
      {"InvalidCaptcha", "验证码错误或已过期"},
      {"InvalidMobile", "手机号码格式错误"},
      {"SMSSendFrequent30s", "发送过于频繁，请30秒后再试"},
      {"SMSSendFrequent5m", "发送过于频繁，请5分钟后再试"},
      {"SMSSendFrequent1h", "发送过于频繁，请1小时后再试"},
      {"SMSSendFrequent24h", "今日发送次数已达上限"},
      {"SMSSendBlacklist", "该号码无法接收短信"},
      {"SMSSendBusy", "短信服务繁忙，请稍后再试"},
  };
  return texts;
}

void Fail(httplib::Response& response, const std::string& key) {
  Json::Value reply;
  reply["result"] = 0;
  reply["errInfo"] = key;
  auto it = ErrorTexts().find(key);
  // A key missing from the table is sent as its own text, so a new refusal key still gives the
  // client something to show.
  reply["errMsg"] = it == ErrorTexts().end() ? key : it->second;
  SendJson(response, reply);
}

// Takes exactly eleven digits starting with 1: "13800138000" passes, while "+8613800138000" fails
// on its length. The cast matters because isdigit is undefined for negative char values, which
// UTF-8 bytes can have.
bool IsMobile(const std::string& text) {
  if (text.size() != 11 || text[0] != '1') return false;
  for (char c : text)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The sign-in route is a page, so its refusal is HTML with status 403 instead of the JSON that
// Fail sends.
void SignErrorPage(httplib::Response& response) {
  response.status = 403;
  response.set_content("<!doctype html><meta charset=\"utf-8\"><p>签名错误</p>",
                       "text/html; charset=utf-8");
}

// Compares whole strings, so "4", "01" and a missing value all give 0, which the callers answer
// with "ParamErr". "5" gives 5.
int ParseRegType(const std::string& text) {
  if (text == "1" || text == "2" || text == "3" || text == "5") return text[0] - '0';
  return 0;
}

}  // namespace

void AccountServer::Register(Routes& routes) {
  // A request the route table refuses (a parameter given twice) gets the signature error.
  RouteOptions signedRoute;
  signedRoute.refuse = [](const httplib::Request&, httplib::Response& r) { Fail(r, "SignErr"); };
  RouteOptions signedPage;
  signedPage.refuse = [](const httplib::Request&, httplib::Response& r) { SignErrorPage(r); };
  RouteOptions debugLog;
  debugLog.refuse = [](const httplib::Request&, httplib::Response& r) {
    r.status = 400;
    r.set_content("{\"code\":0}", "application/json");
  };
  // The handlers capture this, so the server object must outlive the route table.
  routes.Get(
      "/v1.0/getuserinfo.php",
      [this](const httplib::Request& q, httplib::Response& r) { GetUserInfo(q, r); }, signedRoute);
  routes.Get(
      "/v1.0/register.php",
      [this](const httplib::Request& q, httplib::Response& r) { RegisterAccount(q, r); },
      signedRoute);
  routes.Get(
      "/v1.0/sendcaptcha.php",
      [this](const httplib::Request& q, httplib::Response& r) { SendCaptcha(q, r); }, signedRoute);
  routes.Get(
      "/v1.0/login_authorized/qq/login.php",
      [this](const httplib::Request& q, httplib::Response& r) { QqLoginPage(q, r); }, signedPage);
  routes.Get(
      "/api/debug_log/create",
      [this](const httplib::Request& q, httplib::Response& r) { DebugLog(q, r); }, debugLog);

  routes.TestGet("/test/sms", [this](const httplib::Request& q, httplib::Response& r) {
    const std::string mobile = q.get_param_value("mobile");
    std::string code;
    if (!sms_.Last(mobile, code)) {
      r.status = 404;
      r.set_content("no code sent to that number", "text/plain");
      return;
    }
    Json::Value reply;
    reply["mobile"] = mobile;
    reply["code"] = code;
    SendJson(r, reply);
  });
  routes.TestPost("/test/sms/blacklist", [this](const httplib::Request& q, httplib::Response& r) {
    // Any value of "on" except "0" sets the mark, and so does leaving the parameter out. The
    // logout route below reads it the same way.
    sms_.SetBlacklisted(q.get_param_value("mobile"), q.get_param_value("on") != "0");
    SendJson(r, Json::Value(Json::objectValue));
  });
  routes.TestPost("/test/account/logout", [this](const httplib::Request& q, httplib::Response& r) {
    std::string error;
    if (!store_.SetForcedLogout(q.get_param_value("username"), q.get_param_value("on") != "0",
                                error)) {
      r.status = 404;
      r.set_content(error, "text/plain");
      return;
    }
    SendJson(r, Json::Value(Json::objectValue));
  });
}

// The digest covers the text built from the parameters followed by the key "SK", so client and
// server must build that text identically. The comparison takes constant time, so its duration
// does not tell how much of a wrong signature matched.
bool AccountServer::CheckSignature(const httplib::Request& request) const {
  if (!request.has_param("s")) return false;
  const std::string text = AccountSignedText(request.params) + secrets_.Key("SK");
  return ConstantTimeEquals(Md5Hex(text), request.get_param_value("s"));
}

// Phone accounts sign in with the SMS code and send the digest of an empty password; the others
// send the digest of the fixed account password.
bool AccountServer::CheckPassword(int regType, const std::string& passwordHash) const {
  const std::string expected =
      Md5Hex(regType == 1 ? std::string() : secrets_.Credential("AccountPassword"));
  // Both sides are hex digests; the password itself is not part of the request.
  return ConstantTimeEquals(expected, passwordHash);
}

bool AccountServer::CheckBasicAuth(const httplib::Request& request) const {
  const std::string header = request.get_header_value("Authorization");
  // The whole header is compared, including the word "Basic" and its single space, so a different
  // spelling of the scheme is refused.
  const std::string expected = "Basic " + Base64Encode(secrets_.Credential("BasicUser") + ":" +
                                                       secrets_.Credential("BasicPassword"));
  return ConstantTimeEquals(expected, header);
}

void AccountServer::GetUserInfo(const httplib::Request& request, httplib::Response& response) {
  if (!CheckSignature(request)) return Fail(response, "SignErr");
  const int regType = ParseRegType(request.get_param_value("reg_type"));
  const std::string username = request.get_param_value("username");
  if (!regType || username.empty()) return Fail(response, "ParamErr");
  Account account;
  // The choice of key matters to the client: DecideRefreshAction signs out silently on
  // "UserNotExist" but keeps the account and shows an error on "PasswordErr".
  if (!store_.Find(username, account)) return Fail(response, "UserNotExist");
  if (!CheckPassword(regType, request.get_param_value("password")))
    return Fail(response, "PasswordErr");

  Json::Value reply;
  reply["result"] = 1;
  // A forced logout is reported inside a successful reply, so a client has to read this field as
  // well as the result.
  reply["logout"] = account.forcedLogout ? 1 : 0;
  reply["username"] = account.username;
  reply["nickname"] = account.nickname;
  reply["reg_type"] = account.regType;
  Json::Value keys;
  // The keys are added only after the signature, the account and the password have passed.
  for (const char* name : {"AAI", "AAK", "ASK"}) keys[name] = secrets_.Key(name);
  reply["a2tConfig"] = keys;
  SendJson(response, reply);
}

void AccountServer::RegisterAccount(const httplib::Request& request, httplib::Response& response) {
  if (!CheckSignature(request)) return Fail(response, "SignErr");
  const int regType = ParseRegType(request.get_param_value("reg_type"));
  const std::string username = request.get_param_value("username");
  if (!regType || username.empty()) return Fail(response, "ParamErr");
  if (regType == 1) {
    // The format is tested before the code is looked at, so a malformed number gets its own error
    // and never reaches the SMS service.
    if (!IsMobile(username)) return Fail(response, "InvalidMobile");
    if (!sms_.Use(username, request.get_param_value("verify")))
      return Fail(response, "InvalidCaptcha");
  } else if (!CheckPassword(regType, request.get_param_value("password"))) {
    return Fail(response, "PasswordErr");
  }
  Account account;
  account.username = username;
  account.nickname = username;
  account.regType = regType;
  account.created = static_cast<long long>(time(nullptr));
  bool created = false;
  std::string error;
  // Ensure also covers a name that is already stored: created then stays false and the reply
  // carries new_user 0, so registering again is not an error.
  if (!store_.Ensure(account, created, error)) {
    // The store's own message goes to the console only; the client gets the general "ServerErr".
    fprintf(stderr, "backend: %s\n", error.c_str());
    return Fail(response, "ServerErr");
  }
  Json::Value reply;
  reply["result"] = 1;
  reply["errInfo"] = "";
  reply["errMsg"] = "";
  reply["username"] = username;
  reply["new_user"] = created ? 1 : 0;
  SendJson(response, reply);
}

void AccountServer::SendCaptcha(const httplib::Request& request, httplib::Response& response) {
  if (!CheckSignature(request)) return Fail(response, "SignErr");
  const std::string mobile = request.get_param_value("mobile");
  if (!IsMobile(mobile)) return Fail(response, "InvalidMobile");
  std::string code;
  // Send returns an empty text on success, otherwise the error key that goes to the client
  // unchanged.
  const std::string refusal = sms_.Send(mobile, code);
  if (!refusal.empty()) return Fail(response, refusal);
  // The console is this stand-in's SMS gateway: whoever runs it reads the code here.
  printf("backend: SMS code for %s: %s\n", mobile.c_str(), code.c_str());
  // Output to a file or pipe is buffered, so without the flush the code could stay unseen. The
  // register-local-account tool polls the log for this line for about ten seconds (100 tries, 100
  // ms apart) and matches its wording exactly, so both must change together.
  fflush(stdout);
  Json::Value reply;
  reply["result"] = 1;
  reply["errInfo"] = "";
  reply["errMsg"] = "";
  SendJson(response, reply);
}

void AccountServer::QqLoginPage(const httplib::Request& request, httplib::Response& response) {
  if (!CheckSignature(request)) return SignErrorPage(response);
  pages_.ServeSignInPage(SignInPages::Page::Qq, request, response);
}

void AccountServer::DebugLog(const httplib::Request& request, httplib::Response& response) {
  // Unlike the account routes, this one carries no signature and relies on Basic authentication;
  // the 401 names the scheme so that a client can retry with credentials.
  if (!CheckBasicAuth(request)) {
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"debug log\"");
    response.set_content("{\"code\":0}", "application/json");
    return;
  }
  Json::Value reply;
  // An empty product_id or title gives code 0 in an otherwise normal reply, not an HTTP error.
  const bool complete =
      !request.get_param_value("product_id").empty() && !request.get_param_value("title").empty();
  reply["code"] = complete ? 1 : 0;
  SendJson(response, reply);
}

}  // namespace backend
