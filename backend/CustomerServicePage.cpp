/*
 * Builds the page's address and serves the page from the same key constant, so an address made
 * here is one the handler accepts. The handler answers 403 unless the key matches, otherwise a
 * fixed HTML page.
 */
#include "backend/CustomerServicePage.h"

namespace backend {

std::string CustomerServiceAddress(const std::string& baseUrl) {
  return baseUrl + "/client?k=" + kCustomerServiceKey + "&from=desktop";
}

void RegisterCustomerServicePage(Routes& routes) {
  routes.Get("/client", [](const httplib::Request& request, httplib::Response& response) {
    // The key must appear exactly once; a repeated field is refused even if one value matches.
    if (request.get_param_value_count("k") != 1 ||
        request.get_param_value("k") != kCustomerServiceKey) {
      response.status = 403;
      response.set_content("unknown page key", "text/plain; charset=utf-8");
      return;
    }
    response.set_content(
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>联系客服</title></head>\n"
        "<body style=\"font-family:sans-serif;margin:8px\"><h1>联系客服</h1>"
        "<p>客服在线时间：每日 9:00-21:00。</p></body></html>\n",
        "text/html; charset=utf-8");
  });
}

}  // namespace backend
