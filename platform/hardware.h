#pragma once
// Hardware identification: the processor's identification instruction, disk serial numbers
// and network adapter addresses. sysRoot moves the sysfs tree (tests use a fake one).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Runs the processor identification instruction; false where the processor has none.
// regs receives EAX, EBX, ECX, EDX.
bool QueryCpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// Block devices backed by hardware (no loop, RAM, zram or device-mapper devices), in name order.
std::vector<std::string> ListPhysicalDisks(const std::string& sysRoot = "/sys");

// The serial number the kernel reports for a disk (virtio, NVMe and SCSI/SATA unit serial),
// without the line end sysfs adds; empty when it reports none.
std::string ReadDiskSerialFromSysfs(const std::string& disk, const std::string& sysRoot = "/sys");

// The drive's 256-word identify sector through the disk's device node; false when the device
// cannot be opened or does not answer the identify request.
bool ReadDiskIdentify(const std::string& disk, uint16_t words[256]);

// Six-byte addresses of the network adapters that sit on the PCI bus, in adapter name order.
std::vector<std::array<uint8_t, 6>> ListPciMacAddresses(const std::string& sysRoot = "/sys");
