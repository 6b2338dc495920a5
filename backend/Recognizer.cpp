#include "backend/Recognizer.h"

#include <pocketsphinx.h>
#include <sys/stat.h>

namespace backend {
namespace {

// Audio goes to the decoder in the blocks pocketsphinx_continuous reads, and an utterance ends
// where the decoder's voice detection hears speech stop, as there: the same audio then gives the
// same words and times as the tool. Speech that never pauses is cut after kMaxUtterance, so the
// decoder's memory stays bounded.
constexpr size_t kChunkSamples = 2048;
constexpr size_t kPartialEverySamples = Recognizer::kSampleRate;
constexpr size_t kMaxUtteranceSamples = 45 * Recognizer::kSampleRate;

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
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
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
  // Segment frames count from the start of the stream, across utterances.
  const int64_t ticksPerFrame = 10000000 / cmd_ln_int32_r(ps_get_config(ps), "-frate");

  std::vector<int16_t> chunk(kChunkSamples);
  size_t filled = 0;  // bytes in chunk
  size_t uttSamples = 0;
  size_t sinceHyp = 0;
  bool inUtterance = false;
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
      w.offset = int64_t(sf) * ticksPerFrame;
      w.duration = int64_t(ef - sf + 1) * ticksPerFrame;
      words.push_back(std::move(w));
    }
    committed = JoinWords(words);
    inUtterance = false;
    uttSamples = 0;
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
  char* bytes = reinterpret_cast<char*>(chunk.data());
  const size_t chunkBytes = kChunkSamples * 2;
  for (;;) {
    ssize_t got = read(bytes + filled, chunkBytes - filled);
    if (got < 0) {
      error = "audio could not be decoded";
      ok = false;
      break;
    }
    filled += size_t(got);
    const bool end = got == 0;
    if (filled < chunkBytes && !end) continue;
    const size_t samples = filled / 2;  // an odd last byte is no sample
    filled = 0;
    if (samples) {
      ps_process_raw(ps, chunk.data(), samples, FALSE, FALSE);
      sinceHyp += samples;
      const bool speech = ps_get_in_speech(ps);
      if (speech) {
        inUtterance = true;
        uttSamples += samples;
      }
      if (inUtterance && (!speech || uttSamples >= kMaxUtteranceSamples)) {
        finishUtterance();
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
