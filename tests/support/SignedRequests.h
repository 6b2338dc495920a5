#pragma once
// Clients of the back end's services for tests and benchmarks, signing as the program does but with
// OpenSSL, so the server's checks are tested against an independent signer.
#include <chrono>
#include <map>
#include <string>

#include "support/BackendServer.h"

namespace backendtest {

using Fields = std::map<std::string, std::string>;

// The speech host's signature of the fields (HMAC-SHA256 under the Base64-decoded "SK2").
std::string SpeechSignature(const Fields& fields);
// The common fields of a speech request with a fresh "t".
Fields SpeechCommonFields(const std::string& username = "");

// A multipart post as the program sends it: names and values URL-escaped, "s" raw, an optional
// file part "file". The reply body; empty when the request failed.
std::string PostSpeechForm(const std::string& url, const Fields& fields,
                           const std::string& filePath = "");
// Signs and posts "/st/audio_to_text" or "/st/audio_print_text".
std::string SpeechUpload(const testsupport::BackendServer& server, const std::string& file,
                         const std::string& language, int seconds);
std::string SpeechPrint(const testsupport::BackendServer& server, const std::string& md5,
                        const std::string& language);
// Uploads the file and queries its text every 50 ms until it is complete or `limit` passed: the
// final "txt", empty when the upload was refused, a query failed or the time ran out.
std::string SpeechRecognise(const testsupport::BackendServer& server, const std::string& file,
                            const std::string& language, int seconds,
                            std::chrono::seconds limit = std::chrono::minutes(5));

// The account server's query for the given ordered pairs (as signed), with "s" = MD5 of the
// signed text and "SK"; the username percent-encoded in the address.
std::string AccountQuery(const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::string& signingText);
std::string Md5Hex(const std::string& bytes);

// A service key's bytes (service-keys.txt keeps every key but "SK" as Base64).
std::string ServiceKeyBytes(const std::string& name);
// The object storage's signed query ("?bucket=...&sign=...", valid for ten minutes) for the
// method and object, under the secret and access keys given.
std::string StorageQuery(const std::string& method, const std::string& bucket,
                         const std::string& key, const std::string& secret,
                         const std::string& access);

}  // namespace backendtest
