// Hypervisor identification: the live classification over host-root fixtures and the stored record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "clock/clock_settings.h"
#include "os/registry.h"
#include "sysinfo/hypervisor.h"

namespace {

namespace fs = std::filesystem;

uint32_t Chars(const char* four) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(four[i]);
  return v;
}

// The vendor id padded with NULs to its 12 characters.
os::CpuidRegisters HypervisorLeaf(std::string vendor) {
  vendor.resize(12, '\0');
  return {0x40000006u, Chars(vendor.data()), Chars(vendor.data() + 4), Chars(vendor.data() + 8)};
}

const os::CpuidRegisters kBitSet{0, 0, 1u << 31, 0};
const os::CpuidRegisters kBitClear{0, 0, 0, 0};

#ifndef _WIN32
// A host root directory with the files the Linux side reads.
class HostRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cwhost-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("CHRONWELL_HOST_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CHRONWELL_HOST_ROOT");
    fs::remove_all(root_);
  }
  void Write(const std::string& relative, const std::string& data) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << data;
  }
  // KVP records: 512-byte key, 2048-byte value, NUL-padded.
  static std::string Kvp(const std::string& key, const std::string& value) {
    std::string record(512 + 2048, '\0');
    record.replace(0, key.size(), key);
    record.replace(512, value.size(), value);
    return record;
  }
  fs::path root_;
};

TEST_F(HostRoot, LiveClassificationFromHostFacts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* vendorId;
    bool bit;
    const char* description;
    bool guest, host;
  };
  const std::string kvp = "var/lib/hyperv/.kvp_pool_3";
  const Case cases[] = {
      {"Hyper-V guest with its host's name",
       {{kvp, Kvp("HostName", "x") + Kvp("VirtualMachineName", "vm-7") + Kvp("PhysicalHostName", "HV-01")}},
       "Microsoft Hv", true, "Hyper-V guest \"vm-7\" on host \"HV-01\"", true, false},
      {"Hyper-V guest without PhysicalHostName, empty machine name",
       {{kvp, Kvp("VirtualMachineName", "")}},
       "Microsoft Hv", true, "Hyper-V guest \"box\" on host \"Hyper-V host\"", true, false},
      {"Hyper-V root partition", {}, "Microsoft Hv", true, "Hyper-V host", false, true},
      {"EC2 on Hyper-V by the DMI vendor", {{"sys/class/dmi/id/sys_vendor", "Amazon EC2\n"}},
       "Microsoft Hv", true, "Hyper-V guest \"box\" on host \"Amazon EC2\"", true, false},
      {"EC2 by the board asset tag", {{"sys/class/dmi/id/board_asset_tag", "i-0123456789abcdef0\n"}},
       "Microsoft Hv", true, "Hyper-V guest \"box\" on host \"Amazon EC2\"", true, false},
      {"EC2 by the Xen uuid", {{"sys/hypervisor/uuid", "EC2a1b2c3-0000\n"}},
       "Microsoft Hv", true, "Hyper-V guest \"box\" on host \"Amazon EC2\"", true, false},
      {"VMware guest", {}, "VMwareVMware", true, "VMware guest \"box\" on host \"VMware host\"", true, false},
      {"KVM is an unknown vendor", {}, "KVMKVMKVM\0\0\0", true,
       "Unknown vendor guest \"box\" on host \"Unknown host\"", true, false},
      {"VMware host by its module", {{"sys/module/vmmon/refcnt", "1\n"}}, "", false, "VMware host", false, true},
      {"nothing", {}, "", false, "Not detected", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [path, data] : c.files) Write(path, data);
    cw::HypervisorInfo info = cw::ClassifyHypervisor(c.bit ? kBitSet : kBitClear, HypervisorLeaf(c.vendorId),
                                                     os::ReadVirtualizationFacts(), "box");
    EXPECT_EQ(info.description, c.description);
    EXPECT_EQ(info.guest, c.guest);
    EXPECT_EQ(info.host, c.host);
    // The clock layer limits processors by default only on a machine that is no guest and has
    // no invariant TSC: a Hyper-V root partition is such a machine.
    EXPECT_EQ(cw::DefaultProcessorLimit(false, info.guest), !c.guest);
  }
}

TEST_F(HostRoot, KvpPoolWithTruncatedRecordAndFullFields) {
  // A key field filled to its end (no NUL) and a partial record at the end of the file.
  std::string full(512, 'K');
  Write("var/lib/hyperv/.kvp_pool_3",
        Kvp("VirtualMachineName", std::string(2048, 'v')) + Kvp(full, "ignored") + std::string(700, 'P'));
  os::VirtualizationFacts facts = os::ReadVirtualizationFacts();
  EXPECT_TRUE(facts.hyperVGuestParameters);
  EXPECT_EQ(facts.virtualMachineName, std::string(2048, 'v'));
  EXPECT_EQ(facts.physicalHostName, "");
}
#endif

TEST(Hypervisor, VendorIdOnlyFromAHighestLeafInItsRange) {
  os::CpuidRegisters leaf = HypervisorLeaf("Microsoft Hv");
  leaf.eax = 0x3FFFFFFFu;
  cw::HypervisorInfo info = cw::ClassifyHypervisor(kBitSet, leaf, {}, "box");
  EXPECT_TRUE(info.present);
  EXPECT_EQ(info.vendor, "");
  EXPECT_EQ(info.description, "Unknown hypervisor");
}

// The record as the time service stored it, read from a registry store file.
class StoredHypervisor : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the stored record is read from the Linux registry store";
#else
    std::string pattern = (fs::temp_directory_path() / "cwhvreg-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
#endif
  }
  cw::HypervisorInfo Read(const std::string& values) {
    std::ofstream(dir_ / "registry.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
        << values << "\r\n";
    os::RegKey key;
    EXPECT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, "Software\\Ashgrove\\Chronwell Server\\Parameters",
                               false, key),
              0u);
    cw::HypervisorInfo info;
    detected_ = cw::DetectHypervisor(info, &key);
    return info;
  }
  fs::path dir_;
  bool detected_ = false;
};

TEST_F(StoredHypervisor, FlagsTextsAndDefaults) {
  cw::HypervisorInfo info = Read(
      "\"Virtual Machine Hypervisor Detected\"=dword:00000001\r\n"
      "\"Virtual Machine Guest Detected\"=dword:00000001\r\n"
      "\"Virtual Machine Vendor\"=\"Hyper-V\"\r\n"
      "\"Virtual Machine Description\"=\"Hyper-V guest \\\"g\\\" on host \\\"h\\\"\"\r\n"
      "\"Virtual Machine Hostname\"=\"h\"\r\n"
      "\"Virtual Machine Guestname\"=\"g\"\r\n");
  EXPECT_TRUE(detected_);
  EXPECT_TRUE(info.present && info.guest && info.hyperV);
  EXPECT_FALSE(info.host || info.vmware);
  EXPECT_EQ(info.description, "Hyper-V guest \"g\" on host \"h\"");
  EXPECT_EQ(info.hostName, "h");

  info = Read("\"Virtual Machine Description\"=\"\"\r\n\"Virtual Machine Vendor\"=\"vmware\"\r\n");
  EXPECT_FALSE(detected_);
  EXPECT_EQ(info.description, "Not detected");
  EXPECT_FALSE(info.vmware);  // the vendor must be exactly "VMware"
  EXPECT_EQ(Read("").description, "Not detected");
}

}  // namespace
