#pragma once
// Speech recognition with pocketsphinx over 16 kHz mono 16-bit PCM. One Recognizer holds one
// decoder (loading the model takes a while and much memory) and is used for job after job: each
// recognition starts it afresh, so a result never depends on the audio heard before.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct fe_s fe_t;
typedef struct cmd_ln_s cmd_ln_t;

namespace backend {

struct RecognizedWord {
  std::string word;
  int64_t offset = 0;    // from the start of the audio, 100-ns units
  int64_t duration = 0;  // 100-ns units
};

class Recognizer {
 public:
  static constexpr int kSampleRate = 16000;

  explicit Recognizer(std::string modelDir);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Loads the model into a decoder of its own.
  bool Init(std::string& error);

  using PcmReader = std::function<ssize_t(char* buffer, size_t size)>;  // 0 at the end, <0 error
  using PartialCallback = std::function<void(const std::string& text)>;
  // Reads PCM until its end, reporting the growing text; the words with their times at the end.
  bool Recognize(const PcmReader& read, const PartialCallback& onPartial,
                 std::vector<RecognizedWord>& words, std::string& error);

 private:
  void Reset();

  const std::string modelDir_;
  ps_decoder_t* decoder_ = nullptr;
  cmd_ln_t* voiceConfig_ = nullptr;
  fe_t* voice_ = nullptr;  // a front end of its own that only tells speech from silence
  float** voiceFrames_ = nullptr;
  std::vector<float> initialMean_;  // the model's cepstral mean, restored for each recognition
};

// The text of a word list: the words joined by single spaces.
std::string JoinWords(const std::vector<RecognizedWord>& words);

}  // namespace backend
