/*
 * Reads identifying facts about the machine from the CPUID instruction, sysfs attribute files and
 * disk device nodes, and keeps nothing between calls. The sysfs functions list a folder in sorted
 * order, drop entries without suitable hardware behind them, and read small attribute files. What
 * cannot be read gives an empty string, a shorter list or false, so a caller cannot tell a missing
 * attribute from an unreadable one. ListPhysicalDisks gives bare names, the form in which the
 * serial and identify readers take a disk.
 */
#include "platform/hardware.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reads at most 4096 bytes and trims the buffer to what arrived, because sysfs does not report an
// attribute's real length as its file size.
std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string data;
  data.resize(4096);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// Directory order is unspecified, so sorting keeps results stable between runs. A missing folder
// gives an empty list.
std::vector<std::string> SortedEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A sysfs device whose real path lies under devices/virtual has no hardware behind it.
bool IsVirtualDevice(const fs::path& link) {
  std::error_code ec;
  const std::string real = fs::canonical(link, ec).string();
  // A link that cannot be resolved counts as virtual, so its entry is left out.
  return ec || real.find("/devices/virtual/") != std::string::npos;
}

std::string StripLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

bool QueryCpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Fails for a leaf above the highest one the processor supports; regs then stays untouched.
  if (!__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) return false;
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
  return true;
#else
  (void)leaf;
  (void)subleaf;
  (void)regs;
  return false;
#endif
}

std::vector<std::string> ListPhysicalDisks(const std::string& sysRoot) {
  std::vector<std::string> disks;
  const fs::path block = fs::path(sysRoot) / "block";
  for (const auto& name : SortedEntries(block)) {
    const fs::path entry = block / name;
    std::error_code ec;
    if (IsVirtualDevice(entry) || !fs::exists(entry / "device", ec)) continue;
    disks.push_back(name);
  }
  return disks;
}

std::string ReadDiskSerialFromSysfs(const std::string& disk, const std::string& sysRoot) {
  // The name becomes part of a path, so a slash or a leading dot could lead out of the block
  // folder.
  if (disk.empty() || disk.find('/') != std::string::npos || disk[0] == '.') return {};
  const fs::path entry = fs::path(sysRoot) / "block" / disk;
  for (const char* file : {"serial", "device/serial"}) {
    std::string serial = StripLineEnd(ReadSmallFile(entry / file));
    if (!serial.empty()) return serial;
  }
  // SCSI vital product data page 0x80 (unit serial number): 4-byte header, then the serial.
  const std::string page = ReadSmallFile(entry / "device" / "vpd_pg80");
  if (page.size() > 4 && static_cast<unsigned char>(page[1]) == 0x80) {
    size_t length =
        (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
    // The length in the header is cut to the bytes really read. For example, 00 80 00 08 announces
    // 8 characters starting at offset 4.
    std::string serial = page.substr(4, std::min(length, page.size() - 4));
    return serial.substr(0, serial.find('\0'));
  }
  return {};
}

bool ReadDiskIdentify(const std::string& disk, uint16_t words[256]) {
  if (disk.empty() || disk.find('/') != std::string::npos || disk[0] == '.') return false;
  const std::string node = "/dev/" + disk;
  // O_NONBLOCK keeps the open from waiting for a medium in a removable drive.
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char sector[512] = {};
  bool ok = ::ioctl(fd, HDIO_GET_IDENTITY, sector) == 0;
  ::close(fd);
  if (!ok) return false;
  std::memcpy(words, sector, sizeof sector);  // the kernel hands the words over in host order
  return true;
}

std::vector<std::array<uint8_t, 6>> ListPciMacAddresses(const std::string& sysRoot) {
  std::vector<std::array<uint8_t, 6>> macs;
  const fs::path net = fs::path(sysRoot) / "class" / "net";
  for (const auto& name : SortedEntries(net)) {
    std::error_code ec;
    const std::string device = fs::canonical(net / name / "device", ec).string();
    if (ec || device.find("/devices/pci") == std::string::npos) continue;
    if (StripLineEnd(ReadSmallFile(net / name / "addr_len")) != "6") continue;
    unsigned b[6];
    char tail;
    const std::string text = StripLineEnd(ReadSmallFile(net / name / "address"));
    // The trailing %c catches extra text: a seventh group makes sscanf return 7, and the adapter
    // is skipped.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6)
      continue;
    std::array<uint8_t, 6> mac;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    macs.push_back(mac);
  }
  return macs;
}
