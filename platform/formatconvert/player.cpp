#include "platform/formatconvert/player.h"

#include <chrono>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/formatconvert/audio_output.h"
#include "platform/formatconvert/formatconvert.h"

namespace formatconvert {

PlayerControls& Controls() {
  static PlayerControls controls;
  return controls;
}

namespace {

// Owns the FFmpeg objects of one playback.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;

  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

class Playback {
 public:
  Playback(PlayerControls& controls, AudioOutput& output)
      : m_controls(controls), m_output(output) {}

  bool Stopped() const { return m_controls.stop.load(); }

  // Plays interleaved frames in small pieces so that pause and stop act quickly.
  bool Play(int16_t* samples, size_t frames) {
    ApplyVolume(samples, frames * kOutputChannels);
    const size_t piece = kOutputRate / 50;  // 20 ms
    size_t done = 0;
    while (done < frames) {
      if (!WaitWhilePaused()) return false;
      const size_t n = std::min(piece, frames - done);
      if (!m_output.Write(samples + done * kOutputChannels, n)) return false;
      done += n;
      UpdatePosition();
    }
    return true;
  }

  // The position is what has been heard, not what has been handed to the output.
  void UpdatePosition() { m_controls.position = m_output.Played(); }

 private:
  // False when stopped.
  bool WaitWhilePaused() {
    while (m_controls.paused.load() && !Stopped()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      UpdatePosition();
    }
    return !Stopped();
  }

  void ApplyVolume(int16_t* samples, size_t count) {
    const int volume = m_controls.mute.load() ? 0 : m_controls.volume.load();
    if (volume >= 100) return;
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
  }

  PlayerControls& m_controls;
  AudioOutput& m_output;
};

int OpenDecoder(const char* path, Decoder& d) {
  if (avformat_open_input(&d.format, path, nullptr, nullptr) < 0) return FFMPEG_PLAY_OPEN_FAILED;
  if (avformat_find_stream_info(d.format, nullptr) < 0) return FFMPEG_PLAY_OPEN_FAILED;
  const AVCodec* codec = nullptr;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (d.stream == AVERROR_STREAM_NOT_FOUND) return FFMPEG_PLAY_NO_AUDIO;
  if (d.stream < 0 || !codec) return FFMPEG_PLAY_DECODE_FAILED;
  d.codec = avcodec_alloc_context3(codec);
  if (!d.codec) return FFMPEG_PLAY_DECODE_FAILED;
  if (avcodec_parameters_to_context(d.codec, d.format->streams[d.stream]->codecpar) < 0)
    return FFMPEG_PLAY_DECODE_FAILED;
  if (avcodec_open2(d.codec, codec, nullptr) < 0) return FFMPEG_PLAY_DECODE_FAILED;
  if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0)
    return FFMPEG_PLAY_DECODE_FAILED;
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.packet || !d.frame) return FFMPEG_PLAY_DECODE_FAILED;
  return FFMPEG_PLAY_OK;
}

// Converts to the output's format. Mono goes to both channels at its own level.
int OpenResampler(Decoder& d) {
  AVChannelLayout in{};
  if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, d.codec->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &d.codec->ch_layout) < 0)
    return FFMPEG_PLAY_DECODE_FAILED;
  const bool mono = in.nb_channels == 1;
  AVChannelLayout out{};
  av_channel_layout_default(&out, static_cast<int>(kOutputChannels));
  int rc = swr_alloc_set_opts2(&d.resampler, &out, AV_SAMPLE_FMT_S16, kOutputRate, &in,
                               d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc >= 0 && mono) {
    const double bothChannels[kOutputChannels] = {1.0, 1.0};
    rc = swr_set_matrix(d.resampler, bothChannels, 1);
  }
  if (rc < 0 || swr_init(d.resampler) < 0) return FFMPEG_PLAY_DECODE_FAILED;
  return FFMPEG_PLAY_OK;
}

// Converts one decoded frame (or, with null, what the resampler still holds) and plays it.
bool PlayConverted(Decoder& d, const AVFrame* frame, Playback& playback,
                   std::vector<int16_t>& buffer) {
  const int inSamples = frame ? frame->nb_samples : 0;
  const int capacity = swr_get_out_samples(d.resampler, inSamples);
  if (capacity <= 0) return true;
  buffer.resize(static_cast<size_t>(capacity) * kOutputChannels);
  uint8_t* out[] = {reinterpret_cast<uint8_t*>(buffer.data())};
  const int converted =
      swr_convert(d.resampler, out, capacity,
                  frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
  if (converted < 0) return false;
  return playback.Play(buffer.data(), static_cast<size_t>(converted));
}

// Feeds one packet (null: end of stream) and plays every frame that comes out.
bool DecodeAndPlay(Decoder& d, const AVPacket* packet, Playback& playback,
                   std::vector<int16_t>& buffer) {
  if (avcodec_send_packet(d.codec, packet) < 0 && packet) return true;  // skip a damaged packet
  while (true) {
    const int rc = avcodec_receive_frame(d.codec, d.frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return true;
    const bool ok = PlayConverted(d, d.frame, playback, buffer);
    av_frame_unref(d.frame);
    if (!ok) return false;
  }
}

// The output every playback uses; only a holder of the play lock touches it. It is closed when
// the library is unloaded, unless a playback still runs then (a process that exits under a
// playback that ignored its stop): that one keeps it.
class SharedOutput {
 public:
  ~SharedOutput() {
    std::unique_lock<std::mutex> hold(Controls().playLock, std::try_to_lock);
    if (!hold) (void)m_output.release();
  }
  // The output the environment asks for now (a test may switch between them).
  AudioOutput& Get() {
    if (!m_output || m_output->IsNull() != NullOutputChosen()) {
      m_output.reset();
      m_output = CreateAudioOutput();
    }
    return *m_output;
  }

 private:
  std::unique_ptr<AudioOutput> m_output;
};

AudioOutput& Output() {
  Controls();  // made first, so it outlives the output
  static SharedOutput output;
  return output.Get();
}

}  // namespace

void PrepareOutput() {
  // A playback in progress has the output open already.
  std::unique_lock<std::mutex> hold(Controls().playLock, std::try_to_lock);
  if (hold) Output().Prepare();
}

int PlayFile(const char* path) {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_FATAL);  // a player library keeps the host's error output clean
    return true;
  }();
  (void)quiet;
  PlayerControls& c = Controls();
  if (!path || !*path) return FFMPEG_PLAY_OPEN_FAILED;

  const uint64_t request = ++c.latestRequest;
  c.stop = true;  // ends the playback in progress, if any
  std::lock_guard<std::mutex> hold(c.playLock);
  if (c.latestRequest.load() != request) return FFMPEG_PLAY_SUPERSEDED;
  c.stop = false;
  c.paused = false;
  c.position = 0.0;

  // The output opens (when it is not open yet) while the file is opened.
  AudioOutput& output = Output();
  output.Prepare();
  Decoder d;
  int rc = OpenDecoder(path, d);
  if (rc != FFMPEG_PLAY_OK) return rc;
  rc = OpenResampler(d);
  if (rc != FFMPEG_PLAY_OK) return rc;
  if (!output.Start(c.stop)) return c.stop.load() ? FFMPEG_PLAY_OK : FFMPEG_PLAY_OUTPUT_FAILED;

  c.playing = true;
  Playback playback(c, output);
  std::vector<int16_t> buffer;
  bool going = true;
  while (going && !playback.Stopped()) {
    const int read = av_read_frame(d.format, d.packet);
    if (read < 0) {
      going = DecodeAndPlay(d, nullptr, playback, buffer) &&
              PlayConverted(d, nullptr, playback, buffer);
      break;
    }
    if (d.packet->stream_index == d.stream) going = DecodeAndPlay(d, d.packet, playback, buffer);
    av_packet_unref(d.packet);
  }
  if (playback.Stopped())
    output.Flush();
  else
    output.Drain();
  c.playing = false;
  c.paused = false;
  c.position = 0.0;
  return FFMPEG_PLAY_OK;
}

}  // namespace formatconvert
