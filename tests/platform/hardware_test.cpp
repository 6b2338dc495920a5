/*
 * Builds a small imitation of sysfs in a scratch folder and hands its root to the disk and network
 * adapter queries, so their results don't depend on the machine running the tests. The last test
 * is different: it asks the real processor.
 */
#include "platform/hardware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Makes missing parent folders first. Streaming a std::string writes its full length, zero bytes
// included, which the vpd_pg80 data relies on.
void Write(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// A sysfs-like tree: devices/ holds the real folders, block/ and class/net/ link to them.
class FakeSys : public ::testing::Test {
 protected:
  void Disk(const std::string& name, const std::string& devicePath) {
    fs::create_directories(root / devicePath / name);
    fs::create_directories(root / "block");
    fs::create_directory_symlink(root / devicePath / name, root / "block" / name);
  }
  fs::path Block(const std::string& name) { return root / "block" / name; }

  ScratchFolder scratch;
  // Must stay below scratch: members are initialised in declaration order and this one reads
  // scratch's path.
  fs::path root = scratch.path();
};

TEST_F(FakeSys, DisksSkipVirtualDevicesAndSerialsComeFromEachKernelSource) {
  Disk("loop0", "devices/virtual/block");
  Disk("zram0", "devices/virtual/block");
  Disk("vda", "devices/pci0000:00/0000:00:02.0/virtio1/block");
  Disk("nvme0n1", "devices/pci0000:00/0000:00:04.0/nvme/nvme0");
  Disk("sda", "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block");
  // Every disk gets a device folder, virtual ones too, so having one can't be what gets a disk
  // listed. Likewise loop0 has a serial below and must still be left out.
  for (const char* d : {"loop0", "zram0", "vda", "nvme0n1", "sda"})
    fs::create_directories(Block(d) / "device");
  Write(Block("loop0") / "serial", "LOOPSERIAL\n");
  Write(Block("vda") / "serial", "996634637500405\n");
  Write(Block("nvme0n1") / "device" / "serial", "S4EWNX0R123456      \n");
  // Four header bytes, the last giving the length 8, then the 8 characters of the serial. The
  // count of 12 is passed because the leading zero byte would otherwise end the string at once.
  Write(Block("sda") / "device" / "vpd_pg80", std::string("\x00\x80\x00\x08"
                                                          "WD-12345",
                                                          12));

  // The names come back sorted, not in the order the disks were made.
  EXPECT_EQ(ListPhysicalDisks(root.string()), (std::vector<std::string>{"nvme0n1", "sda", "vda"}));
  EXPECT_EQ(ReadDiskSerialFromSysfs("vda", root.string()), "996634637500405");
  // Only the line end is removed; the padding spaces belong to the result.
  EXPECT_EQ(ReadDiskSerialFromSysfs("nvme0n1", root.string()), "S4EWNX0R123456      ");
  EXPECT_EQ(ReadDiskSerialFromSysfs("sda", root.string()), "WD-12345");
  // Joined to block/, this name would reach vda's real serial, so an empty answer shows that the
  // name itself was refused.
  EXPECT_EQ(ReadDiskSerialFromSysfs("../block/vda", root.string()), "");
  EXPECT_EQ(ReadDiskSerialFromSysfs("sdz", root.string()), "");
}

TEST_F(FakeSys, MacAddressesComeOnlyFromPciAdapters) {
  for (auto [name, device, address] :
       {std::tuple{"eth0", "devices/pci0000:00/0000:00:03.0/virtio2", "02:fc:00:00:00:01"},
        std::tuple{"lo", "", "00:00:00:00:00:00"},
        std::tuple{"veth1", "devices/virtual/net/veth1", "5a:7e:20:34:36:da"}}) {
    const fs::path adapter = root / "class" / "net" / name;
    Write(adapter / "address", std::string(address) + "\n");
    Write(adapter / "addr_len", "6\n");
    // An empty path stands for an adapter without a device link, as lo has. veth1 has a link, but
    // to a virtual device, so the link's target has to be looked at.
    if (*device) {
      fs::create_directories(root / device);
      fs::create_directory_symlink(root / device, adapter / "device");
    }
  }
  auto macs = ListPciMacAddresses(root.string());
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0], (std::array<uint8_t, 6>{0x02, 0xfc, 0, 0, 0, 1}));
}

TEST(Hardware, ProcessorIdentificationAnswersOnX86) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t regs[4] = {};
  // Leaf 0 returns the highest supported leaf in EAX, which is regs[0].
  ASSERT_TRUE(QueryCpuId(0, 0, regs));
  EXPECT_GT(regs[0], 0u) << "highest leaf";
#else
  GTEST_SKIP();
#endif
}

}  // namespace
