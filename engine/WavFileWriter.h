#pragma once
// Writes a 16-bit PCM WAV file: "RIFF" of form "WAVE" holding an 18-byte "fmt " chunk and a
// "data" chunk whose sizes are filled in when the file is finished (46-byte header).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CWavFileWriter {
 public:
  static constexpr size_t kHeaderSize = 46;

  CWavFileWriter() = default;
  ~CWavFileWriter();  // an unfinished file is removed
  CWavFileWriter(const CWavFileWriter&) = delete;
  CWavFileWriter& operator=(const CWavFileWriter&) = delete;

  // Creates (or truncates) the file and writes the header with empty sizes.
  bool Create(const std::wstring& path, uint32_t sampleRate, uint16_t channels);
  bool Append(const void* samples, size_t bytes);
  // Writes the chunk sizes and closes the file; false (file removed) when that fails.
  bool Finish();
  // Closes and removes the file.
  void Discard();

  uint32_t DataSize() const { return m_dataSize; }

 private:
  std::string m_path;  // UTF-8
  std::FILE* m_file = nullptr;
  uint32_t m_dataSize = 0;
};
