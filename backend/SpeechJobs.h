#pragma once
// Recognition jobs of the speech host, one per audio (by its MD5) and language. A fixed number
// of workers take the jobs in turn; each converts the upload to 16 kHz mono PCM with ffmpeg and
// recognises it with a decoder that stays loaded for the next job. The text grows while a job
// runs; a finished job's result is kept for an hour after it ended and then forgotten. Jobs
// beyond the waiting room are refused. An upload that is checked before it is queued holds its
// place in the waiting room while it is checked (Place), so a burst of uploads is answered busy
// past the room at once, and only as many checks run together as there are places.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/Recognizer.h"
#include "backend/UploadedFile.h"

namespace backend {

struct SpeechResult {
  // Running also while the job waits for a worker.
  enum State { Running, Done, Failed } state = Running;
  std::string text;  // partial while running, whole when done
  std::vector<RecognizedWord> words;
  std::string error;
};

class SpeechJobs {
 public:
  static constexpr std::chrono::seconds kKeepResults = std::chrono::hours(1);
  // How long ffmpeg may take to tell whether an upload holds sound.
  static constexpr std::chrono::seconds kCheckTime{20};

  // A place in the waiting room held for one upload; given back when dropped unless Submit
  // queued the upload in it.
  class Place {
   public:
    Place() = default;
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    friend class SpeechJobs;
    SpeechJobs* jobs_ = nullptr;
  };
  // What an upload finds for its audio and language.
  enum class Found {
    Done,     // its text is there
    Pending,  // its job waits or runs
    Placed,   // no job: a place in the waiting room is now held for it
    Busy,     // no job, and the waiting room is full
  };
  // Whether ffmpeg decodes sound from a file: Unfinished when it could not tell within its time
  // (or could not be run), which says nothing about the file.
  enum class Audio { Decodable, Undecodable, Unfinished };

  // workers: recognitions at once (each with a decoder of its own); waiting: jobs that may wait.
  SpeechJobs(std::string modelDir, std::string workFolder, int workers, size_t waiting);
  ~SpeechJobs();

  // Removes the uploads a back end killed mid-job left in the work folder (call it once the
  // state folder is held), loads the first decoder (proving the model usable) and starts the
  // workers.
  bool Start(std::string& error);

  // Starts recognising the uploaded audio (keyed by its MD5) unless a job for it and the language
  // waits, runs or is done already; the job takes the file. held is true when the finished text
  // is already there. False when the waiting room is full (the server is busy).
  bool Submit(UploadedFile& audio, const std::string& language, bool& held);
  // Looks up the job of the audio (by its MD5) and language; when there is none, takes a place
  // in the waiting room for it into place.
  Found Reserve(const std::string& md5, const std::string& language, Place& place);
  // Queues the upload in the place held for it (or joins the job another upload of the same
  // audio started meanwhile); the job takes the file. held as for Submit.
  void Submit(Place& place, UploadedFile& audio, const std::string& language, bool& held);
  // The same for audio held in memory, whose MD5 the caller has computed (the job's key).
  bool Submit(const std::string& md5, const std::string& language, const std::string& audio,
              bool& held, std::string& error);
  // Whether ffmpeg decodes sound from the file within the check's time.
  Audio CheckAudio(const std::string& path) const;
  const std::string& workFolder() const { return workFolder_; }
  bool Find(const std::string& md5, const std::string& language, SpeechResult& result);

  // Test hooks: workers take no job while held; a recognition that has shown some text goes no
  // further while partial texts are held; the clock that expires results runs ahead; the check of
  // an upload gets another time.
  void Hold(bool held);
  void HoldAfterPartial(bool held);
  void AdvanceClock(std::chrono::seconds by);
  void SetCheckTime(std::chrono::seconds time) { checkTime_ = time.count(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::string key;
    std::string md5;
    std::string language;
    std::mutex mutex;
    SpeechResult result;
  };
  struct Waiting {
    std::shared_ptr<Job> job;
    std::string uploadPath;
  };
  struct Finished {
    Clock::time_point at;
    std::shared_ptr<Job> job;
  };

  // Queues the upload unless its job exists; in the place, when one is held for it. False when
  // the waiting room is full.
  bool Queue(UploadedFile& audio, const std::string& language, bool& held, Place* place);
  void Work();
  // Recognises the upload (and removes it); the partial text goes to the job as it grows.
  SpeechResult Run(Job& job, const std::string& uploadPath, Recognizer& recognizer);
  std::unique_ptr<Recognizer> TakeDecoder(std::string& error);
  void WaitWhilePartialsHeld();
  void Expire();  // with mutex_ held
  Clock::time_point Now() const { return Clock::now() + advance_; }

  const std::string modelDir_;
  const std::string workFolder_;
  const int workerCount_;
  const size_t waitingLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::deque<Waiting> waiting_;
  size_t placesHeld_ = 0;          // places in the waiting room held for uploads being checked
  std::deque<Finished> finished_;  // in the order they ended
  // Decoders not in use, the latest put back on top: jobs one after another use one decoder.
  std::vector<std::unique_ptr<Recognizer>> idle_;
  std::vector<std::thread> workers_;
  Clock::duration advance_{0};
  bool held_ = false;
  bool partialsHeld_ = false;
  std::condition_variable partialsReleased_;
  std::atomic<long> checkTime_{kCheckTime.count()};  // seconds
  std::atomic<bool> stopping_{false};                // read by running recognitions
};

}  // namespace backend
