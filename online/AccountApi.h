#pragma once
// Client of the account server: signed GET requests (user information, sign-in or register,
// SMS code, the address of the QQ sign-in page) and the debug-log report. Build one on the stack
// for one call, from any thread; every call blocks until the exchange is over.
//
// A request's query keys stand in ascending order and end with "s", the MD5 of the query (values
// as they are) followed by the language text "SK". In the address every value is
// percent-encoded (UrlEncodeUtf8). The server trusts an account id together with one shared,
// fixed account password (QQ, WeChat and store accounts) or an SMS code (phone accounts); that
// is its protocol, kept as it is.
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

class CAccountApi {
 public:
  // Bounds every later request of this object, fallbacks included, to ms milliseconds from now;
  // a set cancel flag ends them at once. A request cut short fails like a lost network.
  void SetTimeLimit(int ms, const std::atomic<bool>* cancel = nullptr);
  // Only the cancel flag, without a time limit: once it is set, later requests end at once.
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  // MD5 of the text followed by the language text "SK" (read anew; absent: nothing appended),
  // as 32 lower-case hex digits.
  std::wstring Sign(const std::wstring& text);
  // The value's UTF-8 bytes: letters, digits and ! ' ( ) * - . / : _ ~ unchanged, every other
  // byte (the percent sign too) as "%" and two lower-case hex digits. Empty when the result
  // would exceed 1023 bytes: such a value is refused, never cut.
  std::wstring UrlEncodeUtf8(const std::wstring& value);
  // MD5 of the password's UTF-8 bytes as 32 lower-case hex digits (empty: the digest of nothing).
  std::wstring HashPassword(const std::wstring& password);
  // The reply body of a GET: the HTTP client with the basic credential, then the plain socket
  // (http: addresses only), then the system's internet road. decode: the body is checked as
  // UTF-8 (bad sequences become U+FFFD).
  std::string HttpGet(const std::wstring& url, bool decode);

  // True when the server knows the account and does not force it out. The password is the plain
  // one (empty for phone accounts). errInfo (a language key) and errMsg (the server's text) are
  // written only on failure: "ErrNetworkLost" without a JSON object, "ForceLogout" on a forced
  // sign-out, else the server's own. Speech-service keys the reply carries replace the loaded ones.
  bool GetUserInfo(const std::wstring& accountName, const std::wstring& password, int loginType,
                   std::wstring& errInfo, std::wstring& errMsg);
  // Signs an existing account in or creates it (login types 1, 2, 3, 5).
  bool Register(const std::wstring& accountName, const std::wstring& password,
                const std::wstring& verifyCode, int loginType, std::wstring& errInfo,
                std::wstring& errMsg);
  // Asks the server to send an SMS verification code to the number.
  bool SendCaptcha(const std::wstring& mobile, std::wstring& errInfo, std::wstring& errMsg);
  // The signed address of the server's QQ sign-in page; nothing is sent.
  std::wstring GetQQLoginUrl();
  // Sends the debug-log report (content may be null); true when the endpoint confirms.
  bool CreateDebugLog(const std::wstring& title, const wchar_t* content);
  // Base64 text to bytes.
  std::string DecodeBase64(const std::string& text);
  // The product site's help page for this product.
  std::wstring GetHelpUrl();

 private:
  bool TimeIsUp() const;
  // Milliseconds a fallback may take: at most `wanted`, and no more than the time limit leaves.
  int FallbackTimeMs(int wanted) const;
  // The body of url over libcurl with the service's basic credential, given up at the time limit.
  std::string CurlGet(const std::wstring& url);

  std::optional<std::chrono::steady_clock::time_point> deadline_;
  const std::atomic<bool>* cancel_ = nullptr;
};

// The account server's replies as the requests above read them (body as HttpGet returns it).
// getuserinfo.php: true when the server knows the account and does not force it out; errInfo
// and errMsg as GetUserInfo writes them; serviceKeys gets the speech-service keys ("AAI", "AAK",
// "ASK") the reply carries, Base64-decoded.
bool ReadUserInfoReply(const std::string& body, std::wstring& errInfo, std::wstring& errMsg,
                       std::map<std::string, std::string>& serviceKeys);
// register.php and sendcaptcha.php: true when "result" is non-zero; else errInfo and errMsg.
bool ReadResultReply(const std::string& body, std::wstring& errInfo, std::wstring& errMsg);
// The debug-log endpoint: true when "code" is 1.
bool ReadDebugLogReply(const std::string& body);
