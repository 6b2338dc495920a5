#pragma once
// Recognition jobs of the speech host, one per audio (by its MD5) and language. Each job converts
// the upload to 16 kHz mono PCM with ffmpeg and recognises it on its own thread; the text grows
// while it runs and is kept when it is done.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/Recognizer.h"
#include "backend/UploadedFile.h"

namespace backend {

struct SpeechResult {
  enum State { Running, Done, Failed } state = Running;
  std::string text;  // partial while running, whole when done
  std::vector<RecognizedWord> words;
  std::string error;
};

class SpeechJobs {
 public:
  SpeechJobs(Recognizer& recognizer, std::string workFolder);
  ~SpeechJobs();

  // Starts recognising the uploaded audio (keyed by its MD5) unless a job for it and the language
  // runs or is done already; the job takes the file. held is true when the finished text is
  // already there.
  bool Submit(UploadedFile& audio, const std::string& language, bool& held);
  // The same for audio held in memory, whose MD5 the caller has computed (the job's key).
  bool Submit(const std::string& md5, const std::string& language, const std::string& audio,
              bool& held, std::string& error);
  // Whether ffmpeg decodes sound from the file.
  static bool HasDecodableAudio(const std::string& path);
  const std::string& workFolder() const { return workFolder_; }
  bool Find(const std::string& md5, const std::string& language, SpeechResult& result) const;

 private:
  struct Job {
    std::string md5;
    std::string language;
    std::mutex mutex;
    SpeechResult result;
  };
  void Run(std::shared_ptr<Job> job, std::string uploadPath);

  Recognizer& recognizer_;
  const std::string workFolder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  int running_ = 0;  // job threads still running (they are detached)
  std::condition_variable allDone_;
  std::atomic<bool> stopping_{false};
};

}  // namespace backend
