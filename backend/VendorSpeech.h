#pragma once
// The speech vendor's cloud: its token endpoint ("/oauth/2.0/token", client credentials: the API
// key "AAK" and the secret key "ASK"), short-audio recognition ("/server_api", and "/pro_api"
// for the model 80001) and long-audio tasks ("/rpc/2.0/aasr/v1/create" and ".../query") over
// audio in the object storage. Every recognition request carries a token this endpoint issued.
// Audio is 16 kHz mono 16-bit, raw ("pcm") or WAV, recognised for real by the speech jobs.
#include <map>
#include <mutex>
#include <string>

#include "backend/ObjectStorage.h"
#include "backend/Routes.h"
#include "backend/Secrets.h"
#include "backend/SpeechJobs.h"

namespace backend {

class VendorSpeech {
 public:
  VendorSpeech(const Secrets& secrets, SpeechJobs& jobs, const ObjectStorage& storage)
      : secrets_(secrets), jobs_(jobs), storage_(storage) {}
  void Register(Routes& routes);

  // The token the credentials earn (the same for every request).
  std::string IssueToken() const;

 private:
  void Token(const httplib::Request& request, httplib::Response& response) const;
  void ShortAudio(const httplib::Request& request, httplib::Response& response, bool pro);
  void CreateTask(const httplib::Request& request, httplib::Response& response);
  void QueryTasks(const httplib::Request& request, httplib::Response& response);
  bool CheckToken(const std::string& token) const;

  const Secrets& secrets_;
  SpeechJobs& jobs_;
  const ObjectStorage& storage_;
  std::mutex mutex_;
  std::map<std::string, std::string> tasks_;  // task id -> job key (audio digest)
};

// 16 kHz mono 16-bit audio as a WAV file: raw audio gets a header, WAV stays. False for any other
// format or a WAV of another kind.
bool VendorAudioAsWav(const std::string& audio, const std::string& format, std::string& wav);

}  // namespace backend
