#pragma once
// Sound capture from an input device, as signed 16-bit little-endian PCM, in real time.
#include <cstddef>
#include <memory>
#include <string>

struct CaptureFormat {
  unsigned sampleRate = 16000;
  unsigned channels = 1;  // samples are always signed 16-bit
};

// One capture session: Open, then Read until done, then Close (also done by the destructor).
class IAudioCaptureSource {
 public:
  virtual ~IAudioCaptureSource() = default;
  // Connects to the device and starts capturing. False (with a reason) when it cannot.
  virtual bool Open(const CaptureFormat& format, std::string& error) = 0;
  // Blocks until `bytes` bytes (a whole number of frames) were captured and copies them to
  // buffer. Returns the number of bytes copied: `bytes` normally, 0 when the source has
  // ended, -1 on a device error.
  virtual long Read(void* buffer, size_t bytes) = 0;
  virtual void Close() = 0;
};

// The system's default input device through the sound server; a device name picks another
// input (empty: the server's default).
std::unique_ptr<IAudioCaptureSource> CreateDefaultCaptureSource(const std::string& device = {});
