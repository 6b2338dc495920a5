/*
 * Turns a request's form into a map of unique names and builds the texts that signatures are
 * computed over. ReadFormFields decodes multipart names and values through PercentDecode and stops
 * at the first malformed or repeated field. Both text builders rely on std::map for byte-wise key
 * order, so the order in which a client sent its fields has no effect.
 */
#include "backend/FormFields.h"

#include <set>

namespace backend {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentDecode(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: "%4" at the end of the text fails here, while "%2B" gives 2 *
    // 16 + 11 = 43, a plus sign.
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool ReadFormFields(const httplib::Request& request, Fields& fields, std::string& error) {
  fields.clear();
  if (!request.is_multipart_form_data()) {
    for (const auto& [key, value] : request.params) {
      // emplace leaves an existing entry alone and reports false, which is how a repeat is
      // noticed.
      if (!fields.emplace(key, value).second) {
        error = kRepeatedField;
        return false;
      }
    }
    return true;
  }
  for (const auto& [raw, part] : request.files) {
    if (!part.filename.empty()) continue;
    std::string name, value;
    if (!PercentDecode(part.name, name)) {
      error = "malformed field name " + part.name;
      return false;
    }
    if (name == "s") {
      value = part.content;
    } else if (!PercentDecode(part.content, value)) {
      error = "malformed value of " + name;
      return false;
    }
    if (!fields.emplace(name, value).second) {
      error = kRepeatedField;
      return false;
    }
  }
  return true;
}

std::string SpeechSignedText(const Fields& fields) {
  static const std::set<std::string> kUnsigned = {"s", "image", "images", "file", "files", "mask"};
  std::string text;
  for (const auto& [key, value] : fields) {
    // Fields b=2, a=1 and an empty c give "a=1&b=2".
    if (kUnsigned.count(key) || value.empty()) continue;
    if (!text.empty()) text += '&';
    text += key + "=" + value;
  }
  return text;
}

std::string AccountSignedText(const httplib::Params& params) {
  std::map<std::string, std::string> sorted;
  // Params may hold a name several times; the last value overwrites the earlier ones.
  for (const auto& [key, value] : params)
    if (key != "s") sorted[key] = value;
  std::string text;
  for (const auto& [key, value] : sorted) {
    if (!text.empty()) text += '&';
    text += key + "=" + value;
  }
  return text;
}

}  // namespace backend
