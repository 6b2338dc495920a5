#pragma once
// Speech recognition with pocketsphinx over 16 kHz mono 16-bit PCM. Decoders are pooled (loading
// the model takes a while) and each recognition holds one for itself, so recognitions run in
// parallel up to the pool's limit.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace backend {

struct RecognizedWord {
  std::string word;
  int64_t offset = 0;    // from the start of the audio, 100-ns units
  int64_t duration = 0;  // 100-ns units
};

class Recognizer {
 public:
  static constexpr int kSampleRate = 16000;

  Recognizer(std::string modelDir, int maxParallel);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Loads one decoder to prove the model is usable.
  bool Init(std::string& error);

  using PcmReader = std::function<ssize_t(char* buffer, size_t size)>;  // 0 at the end, <0 error
  using PartialCallback = std::function<void(const std::string& text)>;
  // Reads PCM until its end, reporting the growing text; the words with their times at the end.
  bool Recognize(const PcmReader& read, const PartialCallback& onPartial,
                 std::vector<RecognizedWord>& words, std::string& error);

 private:
  ps_decoder_t* Acquire(std::string& error);
  void Release(ps_decoder_t* decoder);
  ps_decoder_t* CreateDecoder(std::string& error);

  const std::string modelDir_;
  const int maxParallel_;
  std::mutex mutex_;
  std::condition_variable available_;
  int created_ = 0;
  int inUse_ = 0;
  std::mutex initMutex_;
};

// The text of a word list: the words joined by single spaces.
std::string JoinWords(const std::vector<RecognizedWord>& words);

}  // namespace backend
