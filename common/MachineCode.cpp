/*
 * Derives an identifying code from hardware by hashing the processor text and a disk serial, and
 * separately formats a network adapter's address. A source that does not answer contributes an
 * empty text, so a code results in any case.
 */
#include "common/MachineCode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/Md5.h"
#include "platform/hardware.h"
#include "platform/text.h"

namespace {

constexpr size_t kMaxDrives = 4;
constexpr size_t kMaxSourceText = 4095;

}  // namespace

std::string GetCpuIdString() {
  uint32_t r[4];
  if (!QueryCpuId(0, 0, r)) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X", r[0], r[1], r[2], r[3]);
  return text;
}

// Both ends of the range are included; word 0x5744 gives "WD".
std::string IdentifySerialToString(const uint32_t* words, int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += static_cast<char>((words[i] >> 8) & 0xFF);
    text += static_cast<char>(words[i] & 0xFF);
  }
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  return text;
}

// A serial from sysfs is returned alone, whatever firstOnly says; the flag matters only for the
// identify sectors. At most kMaxDrives disks are tried.
std::string GetDiskSerial(bool firstOnly) {
  std::vector<std::string> disks = ListPhysicalDisks();
  if (disks.size() > kMaxDrives) disks.resize(kMaxDrives);
  for (const auto& disk : disks) {
    std::string serial = ReadDiskSerialFromSysfs(disk);
    if (!serial.empty()) return serial.substr(0, kMaxSourceText);
  }
  std::string serials;
  for (const auto& disk : disks) {
    uint16_t sector[256];
    if (!ReadDiskIdentify(disk, sector)) continue;
    uint32_t words[256];
    std::copy(sector, sector + 256, words);
    // Words 10 to 19 hold up to 20 characters; serials of several drives are joined without a
    // separator.
    serials += IdentifySerialToString(words, 10, 19);
    if (firstOnly) break;
  }
  return serials.substr(0, kMaxSourceText);
}

std::wstring GetMachineCode() {
  // The order, trimming and letter case all feed the result, so changing one changes the code of
  // existing machines.
  std::string source = GetCpuIdString() + GetDiskSerial(true);
  // Without a NUL, find gives npos and min falls back to the length limit.
  source = source.substr(0, std::min(source.find('\0'), kMaxSourceText));
  std::string digest = Md5Hex(source);
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return text::FromUtf8(digest);
}

std::string GetPciMacAddress() {
  const auto macs = ListPciMacAddresses();
  if (macs.empty()) return {};
  char text[16];
  const auto& m = macs.front();
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}
