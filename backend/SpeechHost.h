#pragma once
// The speech host: "/st/audio_to_text" takes a signed multipart upload and starts recognising
// it; "/st/audio_print_text" answers the growing text, and the final text with word timings.
// An upload that finds the recognition queue full, or whose audio the server found no time to
// check, is answered that the server is busy, as is one that would take the disk that unchecked
// uploads may hold together past its budget (Routes).
#include "backend/FormFields.h"
#include "backend/Routes.h"
#include "backend/Secrets.h"
#include "backend/SpeechJobs.h"

namespace backend {

class SpeechHost {
 public:
  SpeechHost(const Secrets& secrets, SpeechJobs& jobs) : secrets_(secrets), jobs_(jobs) {}
  void Register(Routes& routes);

  // The "txt" of a finished recognition: "data:" and the text, then "\ntime:" and the word
  // timings as JSON when there are words.
  static std::string FinalText(const std::string& text, const std::vector<RecognizedWord>& words);

 private:
  bool CheckSignature(const Fields& fields) const;
  bool ReadSignedFields(const httplib::Request& request, Fields& fields,
                        httplib::Response& response) const;
  void Upload(const httplib::Request& request, Uploads& files, httplib::Response& response);
  void PrintText(const httplib::Request& request, httplib::Response& response);

  const Secrets& secrets_;
  SpeechJobs& jobs_;
};

}  // namespace backend
