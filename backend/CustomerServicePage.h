#pragma once
// Stand-in of the outside customer-service page: "/client" with the page's access key in the
// query field "k" (32 hexadecimal digits). Any other key is refused.
#include <string>

#include "backend/Routes.h"

namespace backend {

// The access key of this stand-in's page; the program's service.ini names it in the address.
inline constexpr const char* kCustomerServiceKey = "5f1d0c9a7b3e4d2f8a6c1b0e9d7f3a25";

// The page's full address under the server's base URL, as service.ini holds it.
std::string CustomerServiceAddress(const std::string& baseUrl);

void RegisterCustomerServicePage(Routes& routes);

}  // namespace backend
