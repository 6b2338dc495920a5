#pragma once
// The first speech service: "/api/speech/upload" (a multipart file part "file"),
// "/api/speech/speech2text" (starts a task on an upload) and "/api/speech/getStatus". Every
// request's query is signed: "sign" is Base64 of HMAC-SHA256 under the "MYSK" key over the
// route's parameters in key order ("key=value" joined by "&", values unescaped); an upload's
// signature is checked before its body is read. The two GET routes also take the basic
// credential. Uploads stream to private files in the work folder (the latest kMaxKeptUploads are
// kept) and are recognised for real by the speech jobs.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/Routes.h"
#include "backend/Secrets.h"
#include "backend/SpeechJobs.h"

namespace backend {

class SpeechApiService {
 public:
  static constexpr size_t kMaxUploadBytes = 300u * 1024 * 1024;
  static constexpr size_t kMaxKeptUploads = 32;

  SpeechApiService(const Secrets& secrets, SpeechJobs& jobs) : secrets_(secrets), jobs_(jobs) {}
  void Register(Routes& routes);

  // The signature of the parameters named, in that order; false when one is missing or repeated.
  bool Signed(const httplib::Params& params, const std::vector<std::string>& names) const;

 private:
  void Upload(const httplib::Request& request, Uploads& files, httplib::Response& response);
  void Start(const httplib::Request& request, httplib::Response& response);
  void Status(const httplib::Request& request, httplib::Response& response);
  bool CheckBasicAuth(const httplib::Request& request) const;

  struct Upload_ {
    std::string name;
    std::string nid;
    int sequence = 0;
    std::unique_ptr<UploadedFile> audio;
  };
  struct Task {
    std::string md5;
    std::string nid;
    int sequence = 0;
  };

  const Secrets& secrets_;
  SpeechJobs& jobs_;
  std::mutex mutex_;
  std::map<std::string, Upload_> uploads_;  // by file id
  std::map<int, Task> tasks_;
  int nextSequence_ = 1;
  int nextTask_ = 1000;
};

}  // namespace backend
