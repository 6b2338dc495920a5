#pragma once
// The account server: signed GET requests under "/v1.0/" (user information, sign-in or register,
// SMS code, the QQ sign-in page) and the debug-log endpoint "/api/debug_log/create".
#include "backend/AccountStore.h"
#include "backend/Routes.h"
#include "backend/Secrets.h"
#include "backend/SignInPages.h"
#include "backend/SmsCodes.h"

namespace backend {

class AccountServer {
 public:
  AccountServer(const Secrets& secrets, AccountStore& store, SignInPages& pages)
      : secrets_(secrets), store_(store), pages_(pages) {}
  void Register(Routes& routes);

 private:
  bool CheckSignature(const httplib::Request& request) const;
  bool CheckPassword(int regType, const std::string& passwordHash) const;
  bool CheckBasicAuth(const httplib::Request& request) const;
  void GetUserInfo(const httplib::Request& request, httplib::Response& response);
  void RegisterAccount(const httplib::Request& request, httplib::Response& response);
  void SendCaptcha(const httplib::Request& request, httplib::Response& response);
  void QqLoginPage(const httplib::Request& request, httplib::Response& response);
  void DebugLog(const httplib::Request& request, httplib::Response& response);

  const Secrets& secrets_;
  AccountStore& store_;
  SignInPages& pages_;
  SmsCodes sms_;
};

}  // namespace backend
