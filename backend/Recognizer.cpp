#include "backend/Recognizer.h"

#include <pocketsphinx.h>
#include <sys/stat.h>

#include <cmath>

namespace backend {
namespace {

constexpr int64_t kTicksPerFrame = 100000;  // 10 ms frames in 100-ns units
constexpr size_t kChunkSamples = Recognizer::kSampleRate / 10;
constexpr size_t kPartialEverySamples = Recognizer::kSampleRate;
// Long audio is cut into utterances at a quiet chunk after kMinUtterance, at the latest after
// kMaxUtterance, so the decoder's memory stays bounded.
constexpr size_t kMinUtteranceSamples = 15 * Recognizer::kSampleRate;
constexpr size_t kMaxUtteranceSamples = 45 * Recognizer::kSampleRate;
constexpr double kQuietRms = 200.0;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// "<s>", "<sil>", "[NOISE]", "++UH++" are not words; "the(2)" is the word "the".
bool CleanWord(const char* raw, std::string& word) {
  if (!raw || !*raw || raw[0] == '<' || raw[0] == '[' || raw[0] == '+') return false;
  word = raw;
  auto paren = word.find('(');
  if (paren != std::string::npos && paren > 0) word.resize(paren);
  return !word.empty();
}

double Rms(const int16_t* samples, size_t count) {
  if (!count) return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / count);
}

}  // namespace

std::string JoinWords(const std::vector<RecognizedWord>& words) {
  std::string text;
  for (const auto& w : words) {
    if (!text.empty()) text += ' ';
    text += w.word;
  }
  return text;
}

Recognizer::Recognizer(std::string modelDir, int maxParallel)
    : modelDir_(std::move(modelDir)), maxParallel_(maxParallel < 1 ? 1 : maxParallel) {}

Recognizer::~Recognizer() = default;

ps_decoder_t* Recognizer::CreateDecoder(std::string& error) {
  const std::string hmm = modelDir_ + "/en-us";
  const std::string lm = modelDir_ + "/en-us.lm.bin";
  const std::string dict = modelDir_ + "/cmudict-en-us.dict";
  if (!Exists(hmm) || !Exists(lm) || !Exists(dict)) {
    error = "speech model missing under " + modelDir_;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(initMutex_);
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                  dict.c_str(), "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
  if (!config) {
    error = "speech model configuration refused";
    return nullptr;
  }
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder) error = "speech decoder could not be built from " + modelDir_;
  return decoder;
}

bool Recognizer::Init(std::string& error) {
  ps_decoder_t* decoder = Acquire(error);
  if (!decoder) return false;
  Release(decoder);
  return true;
}

ps_decoder_t* Recognizer::Acquire(std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  available_.wait(lock, [&] { return inUse_ < maxParallel_; });
  ++inUse_;
  lock.unlock();
  ps_decoder_t* d = CreateDecoder(error);
  if (!d) {
    lock.lock();
    --inUse_;
    available_.notify_one();
  }
  return d;
}

// Each job gets a decoder of its own: a reused one keeps its adapted cepstral mean and would
// hear the same audio differently depending on the jobs before it.
void Recognizer::Release(ps_decoder_t* decoder) {
  ps_free(decoder);
  std::lock_guard<std::mutex> lock(mutex_);
  --inUse_;
  available_.notify_one();
}

bool Recognizer::Recognize(const PcmReader& read, const PartialCallback& onPartial,
                           std::vector<RecognizedWord>& words, std::string& error) {
  words.clear();
  ps_decoder_t* ps = Acquire(error);
  if (!ps) return false;

  std::vector<int16_t> chunk(kChunkSamples);
  size_t filled = 0;      // samples in chunk
  char pending[1] = {0};  // an odd byte left from the last read
  bool hasPending = false;
  int64_t fedSamples = 0;  // samples fed to finished utterances and the current one
  int64_t uttStart = 0;    // first sample of the current utterance
  size_t sinceHyp = 0;
  bool ok = true;
  std::string committed;  // text of the finished utterances

  auto finishUtterance = [&] {
    ps_end_utt(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      std::string word;
      if (!CleanWord(ps_seg_word(seg), word)) continue;
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      RecognizedWord w;
      w.word = word;
      w.offset = uttStart * 10000000 / kSampleRate + int64_t(sf) * kTicksPerFrame;
      w.duration = int64_t(ef - sf + 1) * kTicksPerFrame;
      words.push_back(std::move(w));
    }
    committed = JoinWords(words);
  };
  auto currentText = [&] {
    const char* hyp = ps_get_hyp(ps, nullptr);
    std::string text = committed;
    if (hyp && *hyp) {
      if (!text.empty()) text += ' ';
      text += hyp;
    }
    return text;
  };

  ps_start_utt(ps);
  for (;;) {
    char* dst = reinterpret_cast<char*>(chunk.data()) + filled * 2;
    size_t room = (kChunkSamples - filled) * 2;
    size_t have = 0;
    if (hasPending) {
      dst[0] = pending[0];
      have = 1;
      hasPending = false;
    }
    ssize_t got = read(dst + have, room - have);
    if (got < 0) {
      error = "audio could not be decoded";
      ok = false;
      break;
    }
    size_t bytes = have + size_t(got);
    if (bytes % 2) {
      pending[0] = dst[bytes - 1];
      hasPending = true;
      --bytes;
    }
    filled += bytes / 2;
    const bool end = got == 0;
    if (filled == kChunkSamples || (end && filled)) {
      ps_process_raw(ps, chunk.data(), filled, FALSE, FALSE);
      fedSamples += filled;
      sinceHyp += filled;
      const size_t uttLength = size_t(fedSamples - uttStart);
      const bool quiet = Rms(chunk.data(), filled) < kQuietRms;
      filled = 0;
      if (!end &&
          ((uttLength >= kMinUtteranceSamples && quiet) || uttLength >= kMaxUtteranceSamples)) {
        finishUtterance();
        uttStart = fedSamples;
        ps_start_utt(ps);
      }
      if (sinceHyp >= kPartialEverySamples && onPartial) {
        sinceHyp = 0;
        onPartial(currentText());
      }
    }
    if (end) break;
  }
  if (ok) {
    finishUtterance();
  } else {
    ps_end_utt(ps);
  }
  Release(ps);
  return ok;
}

}  // namespace backend
