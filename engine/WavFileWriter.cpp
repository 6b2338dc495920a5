#include "engine/WavFileWriter.h"

#include <cstring>
#include <limits>

#include "platform/text.h"

namespace {

void PutU16(unsigned char* at, uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

CWavFileWriter::~CWavFileWriter() { Discard(); }

bool CWavFileWriter::Create(const std::wstring& path, uint32_t sampleRate, uint16_t channels) {
  Discard();
  m_path = text::ToPathBytes(path);
  m_dataSize = 0;
  m_file = std::fopen(m_path.c_str(), "wb");
  if (!m_file) return false;

  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  unsigned char header[kHeaderSize] = {};
  std::memcpy(header + 0, "RIFF", 4);
  PutU32(header + 4, 0);  // written by Finish
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  PutU32(header + 16, 18);
  PutU16(header + 20, 1);  // PCM
  PutU16(header + 22, channels);
  PutU32(header + 24, sampleRate);
  PutU32(header + 28, sampleRate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, 16);
  PutU16(header + 36, 0);  // no extra format bytes follow
  std::memcpy(header + 38, "data", 4);
  PutU32(header + 42, 0);  // written by Finish
  if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header) {
    Discard();
    return false;
  }
  return true;
}

bool CWavFileWriter::Append(const void* samples, size_t bytes) {
  if (!m_file) return false;
  // The RIFF size field must hold 38 + data size.
  if (bytes > std::numeric_limits<uint32_t>::max() - 38 - m_dataSize) return false;
  if (std::fwrite(samples, 1, bytes, m_file) != bytes) return false;
  m_dataSize += static_cast<uint32_t>(bytes);
  return true;
}

bool CWavFileWriter::Finish() {
  if (!m_file) return false;
  unsigned char size[4];
  bool ok = true;
  PutU32(size, 38 + m_dataSize);
  ok = ok && std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
  PutU32(size, m_dataSize);
  ok = ok && std::fseek(m_file, 42, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
  ok = std::fclose(m_file) == 0 && ok;
  m_file = nullptr;
  if (!ok) {
    std::remove(m_path.c_str());
    return false;
  }
  return true;
}

void CWavFileWriter::Discard() {
  if (!m_file) return;
  std::fclose(m_file);
  m_file = nullptr;
  std::remove(m_path.c_str());
}
