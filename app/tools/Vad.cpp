// The splitter of the vendor road: cuts long speech into parts at its pauses.
//
//   vad SOURCE NAME FOLDER
//
// SOURCE is 16 kHz mono 16-bit audio, raw or as a WAV file; NAME is the source's file name (for
// messages only); FOLDER receives the parts "0001.pcm", "0002.pcm", ... as raw audio in their
// order. A pause is a stretch of at least 300 ms whose energy stays under a threshold taken from
// the audio itself; parts end at the middle of a pause, never run past 55 seconds (a part with no
// pause in reach is cut there), and parts that hold only silence are left out.
// Exit codes: 0 done, 1 bad arguments, 2 unreadable or unsupported source, 3 a part not written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr size_t kFrame = kRate / 50;   // 20 ms
constexpr size_t kMinPauseFrames = 15;  // 300 ms
constexpr size_t kMaxPartFrames = 55 * 50;

uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadAll(const char* path, std::string& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// The samples of a WAV file's data chunk when its format is 16 kHz mono 16-bit PCM.
bool WavSamples(const std::string& bytes, size_t& offset, size_t& size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  bool formatOk = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t chunk = Le32(p + at + 4);
    const size_t body = at + 8;
    if (std::memcmp(p + at, "fmt ", 4) == 0 && chunk >= 16 && body + 16 <= bytes.size()) {
      formatOk = Le16(p + body) == 1 && Le16(p + body + 2) == 1 && Le32(p + body + 4) == kRate &&
                 Le16(p + body + 14) == 16;
    } else if (std::memcmp(p + at, "data", 4) == 0) {
      offset = body;
      size = std::min<size_t>(chunk, bytes.size() - body);
      return formatOk;
    }
    at = body + chunk + (chunk & 1);
    if (at < body) break;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vad SOURCE NAME FOLDER\n");
    return 1;
  }
  std::string bytes;
  if (!ReadAll(argv[1], bytes)) {
    std::fprintf(stderr, "vad: cannot read %s\n", argv[2]);
    return 2;
  }
  size_t offset = 0;
  size_t size = bytes.size();
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0 &&
      !WavSamples(bytes, offset, size)) {
    std::fprintf(stderr, "vad: %s is not 16 kHz mono 16-bit audio\n", argv[2]);
    return 2;
  }
  const size_t samples = size / 2;
  std::vector<int16_t> audio(samples);
  std::memcpy(audio.data(), bytes.data() + offset, samples * 2);

  const size_t frames = (samples + kFrame - 1) / kFrame;
  std::vector<double> energy(frames);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    const size_t end = std::min(samples, (f + 1) * kFrame);
    for (size_t i = f * kFrame; i < end; ++i) sum += double(audio[i]) * audio[i];
    energy[f] = std::sqrt(sum / double(end - f * kFrame));
  }
  // The threshold sits between the quiet floor and the loud level of this recording.
  std::vector<double> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const double floor = sorted.empty() ? 0 : sorted[sorted.size() / 10];
  const double loud = sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
  const double threshold = std::max({60.0, loud * 0.1, std::min(floor * 1.5, loud * 0.5)});

  // Cut points: the middle of every pause.
  std::vector<size_t> cuts;
  for (size_t f = 0; f < frames;) {
    if (energy[f] >= threshold) {
      ++f;
      continue;
    }
    size_t end = f;
    while (end < frames && energy[end] < threshold) ++end;
    if (end - f >= kMinPauseFrames) cuts.push_back((f + end) / 2);
    f = end;
  }

  int written = 0;
  for (size_t start = 0; start < frames;) {
    size_t end = std::min(frames, start + kMaxPartFrames);
    if (end < frames) {
      // The farthest pause in reach, else a hard cut.
      size_t best = 0;
      for (size_t cut : cuts)
        if (cut > start && cut <= start + kMaxPartFrames) best = cut;
      end = best ? best : start + kMaxPartFrames;
    }
    bool voiced = false;
    for (size_t f = start; f < end && !voiced; ++f) voiced = energy[f] >= threshold;
    if (voiced) {
      char name[32];
      std::snprintf(name, sizeof name, "/%04d.pcm", ++written);
      const std::string path = std::string(argv[3]) + name;
      FILE* out = std::fopen(path.c_str(), "wbx");
      const size_t first = start * kFrame;
      const size_t count = std::min(samples, end * kFrame) - first;
      bool ok = out && std::fwrite(audio.data() + first, 2, count, out) == count;
      if (out) ok = std::fclose(out) == 0 && ok;
      if (!ok) {
        std::fprintf(stderr, "vad: cannot write %s\n", path.c_str());
        return 3;
      }
    }
    start = end;
  }
  return 0;
}
