#pragma once
// Which hypervisor, if any, this machine runs under or hosts.
#include <string>

#include "os/cpuid.h"
#include "os/registry.h"
#include "os/virtualization.h"

namespace cw {

struct HypervisorInfo {
  bool present = false;  // CPUID leaf 1, ECX bit 31
  bool guest = false;
  bool host = false;
  bool hyperV = false;
  bool vmware = false;
  std::string vendorId;  // the 12 characters of leaf 0x40000000 (EBX, ECX, EDX)
  std::string vendor;    // "Hyper-V", "VMware", "Unknown vendor" or empty
  std::string hostName;
  std::string guestName;
  std::string description;
};

// The live classification from the registers of leaf 1 and leaf 0x40000000 and the system's
// virtualisation facts; `computerName` names this machine.
HypervisorInfo ClassifyHypervisor(const os::CpuidRegisters& leaf1, const os::CpuidRegisters& leaf40,
                                  const os::VirtualizationFacts& facts, const std::string& computerName);

// The record as the time service stored it in its settings key (stored mode, for a machine
// whose registry is open remotely).
HypervisorInfo ReadStoredHypervisor(const os::RegKey& settingsKey);

// The one-line description of a filled record.
std::string HypervisorDescription(const HypervisorInfo& info);

// Live detection on this machine, or stored mode when `storedSettingsKey` is given. True when
// anything was detected (present, host or guest).
bool DetectHypervisor(HypervisorInfo& info, const os::RegKey* storedSettingsKey = nullptr);

// The process-wide record, detected once at start-up.
const HypervisorInfo& ProcessHypervisor();
void SetProcessHypervisor(HypervisorInfo info);

}  // namespace cw
