#pragma once
// Trades the store SDK's login token for the store account's user id and account name at the
// store's token service: a JSON POST signed with SHA256withRSA over the sorted parameters.
#include <map>
#include <string>
#include <vector>

namespace kq {

constexpr const char* kTokenPath = "/cloud-intermodal-core/api/v1/oauth/token";
constexpr int kTokenAccepted = 10000;

// Sends the stored token; on success stores the user id (and name) and returns true when the
// id is not empty. Needs the callback (ids and key); token-service refusals reach
// IKQCallback::OnError. Blocks for the whole request.
bool ExchangeToken();

// "key=value" pairs in key order joined by "&", leaving out "sign" and empty values, signed.
std::string BuildRequestSign(const std::map<std::string, std::string>& params);
std::string BuildSignText(const std::map<std::string, std::string>& params);
// Base64 of the PKCS#1 v1.5 SHA-256 signature of the text with the callback's private key
// (PKCS#1 or PKCS#8 DER, Base64 on one line); empty on any failure.
std::string RsaSha256SignBase64(const char* text);
std::string RsaSha256SignBase64(const char* text, const std::string& keyBase64);
// The request body: one member per parameter in key order, every value but "sign"
// percent-escaped, written as jsoncpp's styled writer writes it.
void BuildRequestBody(const std::map<std::string, std::string>& params, std::string& body);
// The header lines in key order, "Name:value" with no blank.
std::vector<std::string> BuildHeaderLines(const std::string& token, const std::string& realm);
// Judges the service's reply and stores what it grants (steps after the transfer).
bool ReadTokenReply(const std::string& reply);

}  // namespace kq
