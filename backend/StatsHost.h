#pragma once
// Stand-in of the statistics host. "action.ashx", "event.ashx", "error.ashx" and
// "suggest.ashx" take a raw body: Base64 of an AES-128-ECB (PKCS#7) cipher under the "StatsKey"
// credential. Each body is decrypted with OpenSSL and its record checked (an action record must
// carry exactly its nine members with their types and ranges); a good record is kept and
// answered "1", anything else "0". "errorfile.ashx" takes a multipart upload with the part
// "file" and the address values aid, v and os. Kept records are appended to stats-records.jsonl
// in the state folder; the test route "/test/stats" lists them.
#include <json/json.h>

#include <mutex>
#include <string>

#include "backend/Routes.h"
#include "backend/Secrets.h"

namespace backend {

class StatsHost {
 public:
  StatsHost(const Secrets& secrets, const std::string& stateFolder);
  void Register(Routes& routes);

  // Base64 text to the decrypted record text; false when either step fails.
  static bool DecryptPayload(const std::string& base64, const std::string& key, std::string& plain);
  // Whether the text is an action record as the program sends it.
  static bool IsActionRecord(const Json::Value& record);

 private:
  void TakeRecord(const std::string& page, const httplib::Request& request,
                  httplib::Response& response);
  void TakeErrorFile(const httplib::Request& request, httplib::Response& response);
  void Keep(Json::Value entry);

  std::string key_;
  std::string recordsPath_;
  std::mutex mutex_;
  Json::Value kept_{Json::arrayValue};
};

}  // namespace backend
