#pragma once
// Stand-ins of the web pages: the WeChat QR sign-in page, the QQ sign-in page (served by the
// account server after its signature check), an avatar picture, and the agreement, privacy, help
// and product pages. A sign-in page hands its JSON answer to the program through the web view's
// script-message bridge kSignInBridge: window.webkit.messageHandlers.<kSignInBridge>.postMessage.
#include <mutex>
#include <string>

#include "backend/Routes.h"

namespace backend {

inline constexpr const char* kSignInBridge = "QelATBridge";

class SignInPages {
 public:
  enum class Page { Qr, Qq };

  void Register(Routes& routes);
  void ServeSignInPage(Page page, const httplib::Request& request, httplib::Response& response);

 private:
  // The answer a page hands over; a set answer (test hook) is handed over on load.
  std::string Answer(Page page, const std::string& origin, bool& automatic) const;

  mutable std::mutex mutex_;
  std::string qrAnswer_;
  std::string qqAnswer_;
};

}  // namespace backend
