/*
 * Turns uploaded audio into text on worker threads. An upload comes in through Reserve, CheckAudio
 * and Submit, or through Submit alone. Queue then files a job in jobs_ under "md5|language" and
 * puts its file path in waiting_. Work takes it from there, Run decodes and recognises it, and
 * Find copies out what the job holds so far. mutex_ guards the maps, queues and hold flags, while
 * each job's own mutex guards its result. Where both are held mutex_ is taken first, and mutex_ is
 * not taken while a job's mutex is held; keep that order or threads can deadlock.
 */
#include "backend/SpeechJobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "backend/ChildProcess.h"
#include "backend/Digest.h"

namespace backend {
namespace {

// ffmpeg's last error line, which names the file it read: the name is left out.
std::string LastLine(const std::string& text, const std::string& path) {
  std::string t = text;
  // With the path "/w/upload-1", "x\n/w/upload-1: Invalid data\n" becomes "x\naudio: Invalid
  // data\n" and comes back as "audio: Invalid data". The line ends at the back go first, or the
  // last line found would be empty.
  for (size_t at = t.find(path); at != std::string::npos; at = t.find(path, at))
    t.replace(at, path.size(), "audio");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace

// Loads nothing and starts no thread; Start does both. A worker count below 1 becomes 1, but a
// waiting limit of 0 stays and leaves no room for new jobs.
SpeechJobs::SpeechJobs(std::string modelDir, std::string workFolder, int workers, size_t waiting)
    : modelDir_(std::move(modelDir)),
      workFolder_(std::move(workFolder)),
      workerCount_(workers < 1 ? 1 : workers),
      waitingLimit_(waiting) {}

SpeechJobs::~SpeechJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex although it is atomic: a worker between testing its wait condition and
    // falling asleep would otherwise miss the notification, and join would not return.
    stopping_ = true;
  }
  wake_.notify_all();
  partialsReleased_.notify_all();
  // After the joins no worker touches waiting_, so the loop below reads it without the lock. Jobs
  // still in it are not run, and their files are removed here because Run will not do it.
  for (auto& worker : workers_) worker.join();
  for (const auto& w : waiting_) unlink(w.uploadPath.c_str());
}

bool SpeechJobs::Start(std::string& error) {
  // Uploads left behind by a back end that was killed mid-job (the state folder is held by this
  // one by now, so none of them is another back end's).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workFolder_, ec))
    if (entry.path().filename().string().rfind("upload-", 0) == 0)
      std::filesystem::remove(entry.path(), ec);
  auto first = std::make_unique<Recognizer>(modelDir_);
  // Loaded before any worker exists, so a failure returns with no thread to stop.
  if (!first->Init(error)) return false;
  idle_.push_back(std::move(first));
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back(&SpeechJobs::Work, this);
  return true;
}

SpeechJobs::Place::~Place() {
  // Null when Reserve took no place or Queue has used it up, so each place is counted down once.
  // This locks mutex_: a filled Place must not be dropped by a thread that holds it, nor outlive
  // its SpeechJobs.
  if (!jobs_) return;
  std::lock_guard<std::mutex> lock(jobs_->mutex_);
  --jobs_->placesHeld_;
}

// Decodes at most one second of the first audio stream and counts the bytes that come out. It runs
// on the caller's thread without mutex_, so other uploads and the workers go on meanwhile.
SpeechJobs::Audio SpeechJobs::CheckAudio(const std::string& path) const {
  const std::string program = FindProgram("ffmpeg");
  ChildProcess ffmpeg;
  std::string error;
  if (program.empty() ||
      !ffmpeg.Start({program, "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-t", "1",
                     "-ac", "1", "-ar", "16000", "-f", "s16le", "-"},
                    error))
    return Audio::Unfinished;
  const auto deadline = Clock::now() + std::chrono::seconds(checkTime_.load());
  char buffer[8192];
  size_t decoded = 0;
  ssize_t got = -1;
  for (;;) {
    // Rounded up, so 0.3 s left is passed on as 1 and not cut to 0; zero or less means the
    // deadline has really passed. The last read may therefore overrun it by less than a second.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ffmpeg.Kill();
      // got may still hold the byte count of the last read, which would hide the timeout from the
      // test below.
      got = -1;
      break;
    }
    got = ffmpeg.Read(buffer, sizeof buffer, int(left));
    if (got <= 0) break;
    decoded += size_t(got);
  }
  const int code = ffmpeg.Wait();
  // Out of time (or its output broke off): ffmpeg did not get to say what the file holds.
  if (got < 0) return Audio::Unfinished;
  // One 16-bit sample is two bytes, so a clean exit with less output means that no sound was
  // decoded.
  return code == 0 && decoded >= 2 ? Audio::Decodable : Audio::Undecodable;
}

SpeechJobs::Found SpeechJobs::Reserve(const std::string& md5, const std::string& language,
                                      Place& place) {
  std::lock_guard<std::mutex> lock(mutex_);
  Expire();
  auto it = jobs_.find(md5 + "|" + language);
  // A failed job matches neither state and falls through, so the same audio can be tried again.
  if (it != jobs_.end()) {
    std::lock_guard<std::mutex> jobLock(it->second->mutex);
    if (it->second->result.state == SpeechResult::Done) return Found::Done;
    if (it->second->result.state == SpeechResult::Running) return Found::Pending;
  }
  if (place.jobs_ == this) return Found::Placed;
  // Places held count like waiting jobs: with a limit of 3, two waiting and one held make the next
  // upload Busy. Running jobs don't count, as Work has taken them out of waiting_.
  if (waiting_.size() + placesHeld_ >= waitingLimit_) return Found::Busy;
  ++placesHeld_;
  place.jobs_ = this;
  return Found::Placed;
}

bool SpeechJobs::Submit(UploadedFile& audio, const std::string& language, bool& held) {
  return Queue(audio, language, held, nullptr);
}

void SpeechJobs::Submit(Place& place, UploadedFile& audio, const std::string& language,
                        bool& held) {
  // The place must be one that Reserve filled: Queue then skips the test for room and returns
  // true, so there is no result to pass on.
  Queue(audio, language, held, &place);
}

bool SpeechJobs::Queue(UploadedFile& audio, const std::string& language, bool& held, Place* place) {
  const std::string key = audio.md5() + "|" + language;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Expire();
    held = false;
    // The place becomes the job's, or goes back when the job is there already.
    const bool placed = place && place->jobs_ == this;
    if (placed) {
      place->jobs_ = nullptr;
      --placesHeld_;
    }
    // Looked up again because mutex_ was free during the check and the same audio may have been
    // queued by then. The early returns leave the file with the caller's UploadedFile.
    auto it = jobs_.find(key);
    if (it != jobs_.end()) {
      std::lock_guard<std::mutex> jobLock(it->second->mutex);
      if (it->second->result.state == SpeechResult::Done) {
        held = true;
        return true;
      }
      if (it->second->result.state == SpeechResult::Running) return true;
    }
    if (!placed && waiting_.size() + placesHeld_ >= waitingLimit_) return false;
    auto job = std::make_shared<Job>();
    job->key = key;
    job->md5 = audio.md5();
    job->language = language;
    // This may replace a failed job; finished_ still points to the old one, which Expire tells
    // apart by pointer.
    jobs_[key] = job;
    waiting_.push_back({job, audio.Take()});
  }
  wake_.notify_one();
  return true;
}

bool SpeechJobs::Submit(const std::string& md5, const std::string& language,
                        const std::string& audio, bool& held, std::string& error) {
  UploadedFile file("audio", "audio", "application/octet-stream");
  if (!file.Create(workFolder_) || !file.Append(audio.data(), audio.size()) || !file.Finish()) {
    error = "cannot keep the audio";
    return false;
  }
  // The job is keyed by the file's own digest, so a caller with another md5 would not find it
  // later. The texts are compared as they are, letter case included.
  if (file.md5() != md5) {
    error = "audio digest differs";
    return false;
  }
  if (Submit(file, language, held)) return true;
  error = "busy";
  return false;
}

bool SpeechJobs::Find(const std::string& md5, const std::string& language, SpeechResult& result) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Expire();
    auto it = jobs_.find(md5 + "|" + language);
    if (it == jobs_.end()) return false;
    // The shared pointer keeps the job alive if it expires or is replaced once mutex_ is released.
    job = it->second;
  }
  std::lock_guard<std::mutex> lock(job->mutex);
  result = job->result;
  return true;
}

void SpeechJobs::Hold(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
  }
  // Jobs queued during the hold have already spent their notification, so the workers must be
  // woken again here.
  wake_.notify_all();
}

void SpeechJobs::HoldAfterPartial(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    partialsHeld_ = held;
  }
  partialsReleased_.notify_all();
}

void SpeechJobs::WaitWhilePartialsHeld() {
  std::unique_lock<std::mutex> lock(mutex_);
  partialsReleased_.wait(lock, [this] { return stopping_ || !partialsHeld_; });
}

void SpeechJobs::AdvanceClock(std::chrono::seconds by) {
  std::lock_guard<std::mutex> lock(mutex_);
  advance_ += by;
}

void SpeechJobs::Expire() {
  const auto now = Now();
  // The oldest is in front, so the loop stops at the first result younger than 3600 s. Now()
  // includes advance_, hence mutex_ must be held.
  while (!finished_.empty() && now - finished_.front().at >= kKeepResults) {
    auto it = jobs_.find(finished_.front().job->key);
    // A failed job may have been replaced by a new one under the same key.
    if (it != jobs_.end() && it->second == finished_.front().job) jobs_.erase(it);
    finished_.pop_front();
  }
}

std::unique_ptr<Recognizer> SpeechJobs::TakeDecoder(std::string& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      auto decoder = std::move(idle_.back());
      idle_.pop_back();
      return decoder;
    }
  }
  // Every decoder is busy: this worker loads one of its own (at most one per worker).
  auto decoder = std::make_unique<Recognizer>(modelDir_);
  // Loading happens outside mutex_, so uploads and queries are not held up by it.
  if (!decoder->Init(error)) return nullptr;
  return decoder;
}

void SpeechJobs::Work() {
  for (;;) {
    Waiting next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Stopping wins over both a hold and jobs that still wait.
      wake_.wait(lock, [this] { return stopping_ || (!held_ && !waiting_.empty()); });
      if (stopping_) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    SpeechResult outcome;
    std::unique_ptr<Recognizer> decoder = TakeDecoder(outcome.error);
    if (decoder) {
      outcome = Run(*next.job, next.uploadPath, *decoder);
    } else {
      // Run, which otherwise removes the upload, is not reached without a decoder.
      unlink(next.uploadPath.c_str());
      outcome.state = SpeechResult::Failed;
    }
    {
      // The decoder is back before the result shows: a client's next job finds it idle.
      std::lock_guard<std::mutex> lock(mutex_);
      if (decoder) idle_.push_back(std::move(decoder));
      finished_.push_back({Now(), next.job});
    }
    std::lock_guard<std::mutex> lock(next.job->mutex);
    next.job->result = std::move(outcome);
  }
}

SpeechResult SpeechJobs::Run(Job& job, const std::string& uploadPath, Recognizer& recognizer) {
  std::string error;
  std::vector<RecognizedWord> words;
  bool ok = false;
  const auto started = std::chrono::steady_clock::now();
  {
    ChildProcess ffmpeg;
    const std::string program = FindProgram("ffmpeg");
    if (program.empty()) {
      error = "ffmpeg is not installed";
    } else if (ffmpeg.Start({program, "-nostdin", "-v", "error", "-i", uploadPath, "-vn", "-ac",
                             "1", "-ar", "16000", "-f", "s16le", "-acodec", "pcm_s16le", "-"},
                            error)) {
      auto read = [&](char* buffer, size_t size) -> ssize_t {
        if (stopping_) return -1;
        return ffmpeg.Read(buffer, size);
      };
      auto partial = [&](const std::string& text) {
        {
          // Only the text changes; the state stays Running until Work stores the outcome. The lock
          // ends before the wait below, or Find would block for as long as partial texts are held.
          std::lock_guard<std::mutex> lock(job.mutex);
          job.result.text = text;
        }
        if (!text.empty()) WaitWhilePartialsHeld();
      };
      ok = recognizer.Recognize(read, partial, words, error);
      // ffmpeg may still be writing output that nobody reads, and Wait could then hang.
      if (!ok) ffmpeg.Kill();
      const int code = ffmpeg.Wait();
      // The exit code counts only after a successful recognition, so that of a killed ffmpeg
      // doesn't replace the recognizer's own error.
      if (ok && code != 0) {
        ok = false;
        error = "audio could not be converted: " + LastLine(ffmpeg.errorOutput(), uploadPath);
      }
    }
  }
  unlink(uploadPath.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (ok)
    printf("backend: recognised %s (%s): %zu words in %.3f s\n", job.md5.c_str(),
           job.language.c_str(), words.size(), seconds);
  else
    printf("backend: recognition of %s (%s) failed: %s\n", job.md5.c_str(), job.language.c_str(),
           error.c_str());
  fflush(stdout);
  SpeechResult outcome;
  if (ok) {
    outcome.state = SpeechResult::Done;
    // The words are joined before the next line moves them away.
    outcome.text = JoinWords(words);
    outcome.words = std::move(words);
  } else {
    outcome.state = SpeechResult::Failed;
    outcome.error = error;
  }
  return outcome;
}

}  // namespace backend
