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

bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + strerror(errno);
      close(fd);
      unlink(path.c_str());
      return false;
    }
    done += size_t(n);
  }
  if (close(fd) != 0) {
    error = "cannot write " + path;
    unlink(path.c_str());
    return false;
  }
  return true;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace

SpeechJobs::SpeechJobs(Recognizer& recognizer, std::string workFolder)
    : recognizer_(recognizer), workFolder_(std::move(workFolder)) {
  // Uploads left behind by a server that was killed mid-job.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workFolder_, ec))
    if (entry.path().filename().string().rfind("upload-", 0) == 0)
      std::filesystem::remove(entry.path(), ec);
}

SpeechJobs::~SpeechJobs() {
  stopping_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  allDone_.wait(lock, [this] { return running_ == 0; });
}

bool SpeechJobs::Submit(const std::string& md5, const std::string& language,
                        const std::string& audio, bool& held, std::string& error) {
  const std::string key = md5 + "|" + language;
  std::lock_guard<std::mutex> lock(mutex_);
  held = false;
  auto it = jobs_.find(key);
  if (it != jobs_.end()) {
    std::lock_guard<std::mutex> jobLock(it->second->mutex);
    if (it->second->result.state == SpeechResult::Done) {
      held = true;
      return true;
    }
    if (it->second->result.state == SpeechResult::Running) return true;
  }
  const std::string uploadPath = workFolder_ + "/upload-" + RandomHex(8);
  if (!WritePrivateFile(uploadPath, audio, error)) return false;
  auto job = std::make_shared<Job>();
  job->md5 = md5;
  job->language = language;
  jobs_[key] = job;
  ++running_;
  std::thread(&SpeechJobs::Run, this, job, uploadPath).detach();
  return true;
}

bool SpeechJobs::Find(const std::string& md5, const std::string& language,
                      SpeechResult& result) const {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = jobs_.find(md5 + "|" + language);
    if (it == jobs_.end()) return false;
    job = it->second;
  }
  std::lock_guard<std::mutex> lock(job->mutex);
  result = job->result;
  return true;
}

void SpeechJobs::Run(std::shared_ptr<Job> job, std::string uploadPath) {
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
        std::lock_guard<std::mutex> lock(job->mutex);
        job->result.text = text;
      };
      ok = recognizer_.Recognize(read, partial, words, error);
      if (!ok) ffmpeg.Kill();
      const int code = ffmpeg.Wait();
      if (ok && code != 0) {
        ok = false;
        error = "audio could not be converted: " + LastLine(ffmpeg.errorOutput());
      }
    }
  }
  unlink(uploadPath.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (ok)
    printf("backend: recognised %s (%s): %zu words in %.3f s\n", job->md5.c_str(),
           job->language.c_str(), words.size(), seconds);
  else
    printf("backend: recognition of %s (%s) failed: %s\n", job->md5.c_str(), job->language.c_str(),
           error.c_str());
  fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    if (ok) {
      job->result.state = SpeechResult::Done;
      job->result.text = JoinWords(words);
      job->result.words = std::move(words);
    } else {
      job->result.state = SpeechResult::Failed;
      job->result.error = error;
    }
  }
  // Last touch of this object: the destructor may go on once the count is down.
  std::lock_guard<std::mutex> lock(mutex_);
  --running_;
  allDone_.notify_all();
}

}  // namespace backend
