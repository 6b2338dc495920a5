#include "backend/Recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sys/stat.h>

#include <algorithm>
#include <type_traits>

namespace backend {
namespace {

static_assert(std::is_same_v<mfcc_t, float>, "sphinxbase built with fixed-point features");

// Audio is read in the blocks pocketsphinx_continuous reads. A separate front end listens to all
// of it and says where speech starts and stops, as the decoder's own would; the decoder gets
// only the speech (with a little of the quiet before it) and every frame it is given, so a
// word's place is the number of samples before its utterance plus its frame there. (The
// decoder's own silence removal drops frames inside an utterance and its stream offsets drift.)
// Speech that never pauses is cut after kMaxUtterance, so the decoder's memory stays bounded.
constexpr size_t kChunkSamples = 2048;
constexpr size_t kPartialEverySamples = Recognizer::kSampleRate;
constexpr size_t kMaxUtteranceSamples = 45 * Recognizer::kSampleRate;
// Quiet kept before speech is heard: the detector needs a tenth of a second of speech to
// decide, and a chunk may hold that much before the one in which it does.
constexpr size_t kLeadInSamples = Recognizer::kSampleRate / 2;
constexpr int kVoiceFrames = 64;  // frames the detector gives back at most per call
constexpr int64_t kTicksPerSample = 10000000 / Recognizer::kSampleRate;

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

Recognizer::Recognizer(std::string modelDir) : modelDir_(std::move(modelDir)) {}

Recognizer::~Recognizer() {
  if (voiceFrames_) ckd_free_2d(voiceFrames_);
  if (voice_) fe_free(voice_);
  if (voiceConfig_) cmd_ln_free_r(voiceConfig_);
  if (decoder_) ps_free(decoder_);
}

bool Recognizer::Init(std::string& error) {
  const std::string hmm = modelDir_ + "/en-us";
  const std::string lm = modelDir_ + "/en-us.lm.bin";
  const std::string dict = modelDir_ + "/cmudict-en-us.dict";
  if (!Exists(hmm) || !Exists(lm) || !Exists(dict)) {
    error = "speech model missing under " + modelDir_;
    return false;
  }
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                  dict.c_str(), "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
  if (!config) {
    error = "speech model configuration refused";
    return false;
  }
  decoder_ = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder_) {
    error = "speech decoder could not be built from " + modelDir_;
    return false;
  }
  feat_t* features = ps_get_feat(decoder_);
  initialMean_.resize(feat_cepsize(features));
  cmn_live_get(features->cmn_struct, initialMean_.data());

  // The detector takes the model's own front-end settings, with silence detection on.
  // (Kept until the detector is freed, whether or not it holds a reference of its own.)
  voiceConfig_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-remove_silence", "yes", nullptr);
  if (voiceConfig_) cmd_ln_parse_file_r(voiceConfig_, ps_args(), (hmm + "/feat.params").c_str(), 0);
  voice_ = voiceConfig_ ? fe_init_auto_r(voiceConfig_) : nullptr;
  if (!voice_) {
    error = "speech detector could not be built from " + modelDir_;
    return false;
  }
  voiceFrames_ =
      static_cast<float**>(ckd_calloc_2d(kVoiceFrames, fe_get_output_size(voice_), sizeof(mfcc_t)));
  return true;
}

// Everything that one recognition leaves behind: the cepstral mean the decoder adapted to the
// speech it heard and the detector's noise level.
void Recognizer::Reset() {
  cmn_live_set(ps_get_feat(decoder_)->cmn_struct, initialMean_.data());
  fe_start_stream(voice_);
  fe_start_utt(voice_);
}

bool Recognizer::Recognize(const PcmReader& read, const PartialCallback& onPartial,
                           std::vector<RecognizedWord>& words, std::string& error) {
  words.clear();
  if (!decoder_) {
    error = "speech decoder not loaded";
    return false;
  }
  Reset();
  ps_decoder_t* ps = decoder_;
  const int64_t samplesPerFrame = kSampleRate / cmd_ln_int32_r(ps_get_config(ps), "-frate");

  std::vector<int16_t> chunk(kChunkSamples);
  std::vector<int16_t> leadIn;  // the latest samples not given to the decoder
  size_t filled = 0;            // bytes in chunk
  int64_t position = 0;         // samples read so far
  int64_t uttStart = 0;         // the sample the open utterance's first frame starts at
  int64_t uttEnd = 0;           // samples given to it so far, counted from the audio's start
  size_t sinceHyp = 0;
  bool inUtterance = false;
  bool ok = true;
  std::string committed;  // text of the finished utterances

  auto startUtterance = [&](int64_t at) {
    // A new stream counts the decoder's frames from this utterance's start again.
    ps_start_stream(ps);
    ps_start_utt(ps);
    uttStart = uttEnd = at;
    inUtterance = true;
  };
  auto feed = [&](const int16_t* samples, size_t count) {
    ps_process_raw(ps, samples, count, FALSE, FALSE);
    uttEnd += int64_t(count);
  };
  auto finishUtterance = [&] {
    ps_end_utt(ps);
    inUtterance = false;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      std::string word;
      if (!CleanWord(ps_seg_word(seg), word)) continue;
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      const int64_t start = std::min(uttStart + sf * samplesPerFrame, uttEnd);
      const int64_t end = std::min(uttStart + (ef + 1) * samplesPerFrame, uttEnd);
      RecognizedWord w;
      w.word = word;
      w.offset = start * kTicksPerSample;
      w.duration = (end - start) * kTicksPerSample;
      words.push_back(std::move(w));
    }
    committed = JoinWords(words);
  };
  auto currentText = [&] {
    const char* hyp = inUtterance ? ps_get_hyp(ps, nullptr) : nullptr;
    std::string text = committed;
    if (hyp && *hyp) {
      if (!text.empty()) text += ' ';
      text += hyp;
    }
    return text;
  };
  auto listen = [&](const int16_t* samples, size_t count) {
    while (count > 0) {
      int32 frames = kVoiceFrames;
      if (fe_process_frames(voice_, &samples, &count, voiceFrames_, &frames, nullptr) < 0) break;
    }
    return fe_get_vad_state(voice_) != 0;
  };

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
      const bool speech = listen(chunk.data(), samples);
      if (speech && !inUtterance) {
        startUtterance(position - int64_t(leadIn.size()));
        feed(leadIn.data(), leadIn.size());
      }
      if (inUtterance) {
        feed(chunk.data(), samples);
        leadIn.clear();
      } else {
        leadIn.insert(leadIn.end(), chunk.begin(), chunk.begin() + samples);
        if (leadIn.size() > kLeadInSamples)
          leadIn.erase(leadIn.begin(), leadIn.end() - kLeadInSamples);
      }
      position += int64_t(samples);
      sinceHyp += samples;
      if (inUtterance && !speech) {
        finishUtterance();
      } else if (inUtterance && uttEnd - uttStart >= int64_t(kMaxUtteranceSamples)) {
        finishUtterance();
        startUtterance(position);
      }
      if (sinceHyp >= kPartialEverySamples && onPartial) {
        sinceHyp = 0;
        onPartial(currentText());
      }
    }
    if (end) break;
  }
  if (inUtterance) {
    if (ok) {
      finishUtterance();
    } else {
      ps_end_utt(ps);
    }
  }
  return ok;
}

}  // namespace backend
