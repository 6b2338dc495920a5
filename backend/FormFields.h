#pragma once
// Form fields as the clients send them, and the texts their signatures cover.
#include <httplib.h>

#include <map>
#include <string>

namespace backend {

using Fields = std::map<std::string, std::string>;  // ordered byte-wise, as signed

// %XX sequences decoded; everything else, '+' included, kept as it is. False on a broken escape.
bool PercentDecode(const std::string& text, std::string& out);

// The reason ReadFormFields gives for a field named twice once the names are decoded.
inline constexpr const char* kRepeatedField = "a field is given more than once";

// The fields of a multipart form (names and values percent-decoded, "s" kept raw) or of a
// URL-encoded one; file parts are left out. False with a reason when a field is malformed or
// named twice.
bool ReadFormFields(const httplib::Request& request, Fields& fields, std::string& error);

// The speech host's signed text: pairs in key order without "s", file keys and empty values.
std::string SpeechSignedText(const Fields& fields);
// The account server's signed text: every query pair but "s" in key order, empty values kept.
std::string AccountSignedText(const httplib::Params& params);

}  // namespace backend
