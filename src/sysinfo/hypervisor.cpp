/*
 * Works out whether this machine is a hypervisor guest or host. It does this either live, from
 * CPUID leaves 1 and 0x40000000 plus the system's virtualization facts, or from values stored
 * under a settings key. Both paths fill a HypervisorInfo: the live path builds its description
 * with HypervisorDescription, and stored mode reads it back as stored. The process keeps one
 * record, set through SetProcessHypervisor and read through ProcessHypervisor.
 */
#include "sysinfo/hypervisor.h"

#include <utility>

#include "common/process_state.h"
#include "common/text_compare.h"
#include "sysinfo/cpuid_text.h"

namespace cw {

namespace {

constexpr uint32_t kHypervisorBit = 1u << 31;
constexpr size_t kStoredTextMax = 511;

// Any nonzero read status yields the fallback instead of a partial text.
std::string StoredText(const os::RegKey& key, const char* name, const char* fallback) {
  std::string text;
  if (key.ReadString(name, text, kStoredTextMax) != 0) return fallback;
  return text;
}

// True only when the value was read and is nonzero; a missing value counts as false.
bool StoredFlag(const os::RegKey& key, const char* name) {
  uint32_t value = 0;
  return key.ReadDword(name, value) == 0 && value != 0;
}

// A function-local static, created on first use, so the record exists before any setter runs.
HypervisorInfo& Stored() {
  static HypervisorInfo info;
  return info;
}

}  // namespace

std::string HypervisorDescription(const HypervisorInfo& info) {
  // Host takes precedence over guest. A guest reads, for example, VMware guest "PC1" on host
  // "VMware host".
  if (info.host) return info.vendor + " host";
  if (info.guest) {
    return info.vendor + " guest \"" + info.guestName + "\" on host \"" + info.hostName + "\"";
  }
  return info.present ? "Unknown hypervisor" : "Not detected";
}

HypervisorInfo ClassifyHypervisor(const os::CpuidRegisters& leaf1, const os::CpuidRegisters& leaf40,
                                  const os::VirtualizationFacts& facts, const std::string& computerName) {
  HypervisorInfo info;
  info.present = (leaf1.ecx & kHypervisorBit) != 0;
  if (info.present) {
    // With the bit set but a maximum leaf below 0x40000000 no vendor is identified, and the
    // description falls back to Unknown hypervisor.
    if (leaf40.eax >= 0x40000000u) {
      info.vendorId = RegisterText({leaf40.ebx, leaf40.ecx, leaf40.edx});
      if (StartsWithNoCase(info.vendorId, "Microsoft Hv")) {
        info.hyperV = true;
        info.vendor = "Hyper-V";
        // Order matters: Hyper-V guest parameters win over an EC2 configuration, and only when
        // neither is present is this machine taken as the Hyper-V host.
        if (facts.hyperVGuestParameters) {
          info.guest = true;
          info.guestName = facts.virtualMachineName.empty() ? computerName : facts.virtualMachineName;
          info.hostName = facts.physicalHostName.empty() ? "Hyper-V host" : facts.physicalHostName;
        } else if (facts.ec2Configured) {
          info.guest = true;
          info.guestName = computerName;
          info.hostName = "Amazon EC2";
        } else {
          info.host = true;
          info.hostName = computerName;
        }
      } else if (StartsWithNoCase(info.vendorId, "VMwareVMware")) {
        // The processor says "VMwareVMware"; compared without regard to case like Hyper-V's.
        info.vmware = true;
        info.vendor = "VMware";
        info.guest = true;
        info.guestName = computerName;
        info.hostName = "VMware host";
      } else {
        info.vendor = "Unknown vendor";
        info.guest = true;
        info.guestName = computerName;
        info.hostName = "Unknown host";
      }
    }
  } else if (facts.vmwareHostService) {
    info.host = true;
    info.vmware = true;
    info.vendor = "VMware";
    info.hostName = computerName;
  }
  info.description = HypervisorDescription(info);
  return info;
}

HypervisorInfo ReadStoredHypervisor(const os::RegKey& key) {
  HypervisorInfo info;
  info.present = StoredFlag(key, "Virtual Machine Hypervisor Detected");
  info.guest = StoredFlag(key, "Virtual Machine Guest Detected");
  info.host = StoredFlag(key, "Virtual Machine Host Detected");
  info.vendor = StoredText(key, "Virtual Machine Vendor", "");
  info.description = StoredText(key, "Virtual Machine Description", "Not detected");
  // An empty stored description is treated like a missing one.
  if (info.description.empty()) info.description = "Not detected";
  info.hostName = StoredText(key, "Virtual Machine Hostname", "");
  info.guestName = StoredText(key, "Virtual Machine Guestname", "");
  info.vendorId = StoredText(key, "Virtual Machine VendorId", "");
  // The vendor flags are derived from the stored vendor text rather than read from values of their
  // own.
  info.hyperV = info.vendor == "Hyper-V";
  info.vmware = info.vendor == "VMware";
  return info;
}

bool DetectHypervisor(HypervisorInfo& info, const os::RegKey* storedSettingsKey) {
  if (storedSettingsKey != nullptr) {
    info = ReadStoredHypervisor(*storedSettingsKey);
  } else {
    os::CpuidRegisters leaf1, leaf40;
    os::Cpuid(1, 0, leaf1);
    // Leaf 0x40000000 is queried only when leaf 1 reports a hypervisor.
    if ((leaf1.ecx & kHypervisorBit) != 0) os::Cpuid(0x40000000u, 0, leaf40);
    info = ClassifyHypervisor(leaf1, leaf40, os::ReadVirtualizationFacts(), Process().computerName);
  }
  return info.present || info.host || info.guest;
}

const HypervisorInfo& ProcessHypervisor() { return Stored(); }
void SetProcessHypervisor(HypervisorInfo info) { Stored() = std::move(info); }

}  // namespace cw
