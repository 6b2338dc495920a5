#pragma once
// The store's token service: trades a store SDK login token for the user's id and account name.
// The request is a JSON object of percent-escaped texts signed with SHA256withRSA over the sorted
// "key=value" pairs (sign and empty values left out), checked against the store's public key.
#include <string>

#include "backend/Routes.h"
#include "backend/Secrets.h"

namespace backend {

class TokenService {
 public:
  explicit TokenService(const Secrets& secrets) : secrets_(secrets) {}
  void Register(Routes& routes);

  // The reply JSON for a request body and its "token" header.
  Json::Value Exchange(const std::string& body, const std::string& token) const;

 private:
  bool VerifySignature(const std::string& text, const std::string& signatureBase64) const;

  const Secrets& secrets_;
};

}  // namespace backend
