#pragma once
// What the system says about virtual machines beside the CPUID instruction. Windows: registry
// values under HKEY_LOCAL_MACHINE written by the Hyper-V integration services, the EC2 agent and
// the VMware host service. Linux: the same facts from the files that carry them there, read
// under CHRONWELL_HOST_ROOT (default "/"): the Hyper-V KVP daemon's guest-parameter pool
// (var/lib/hyperv/.kvp_pool_3), the DMI identity (sys/class/dmi/id), sys/hypervisor/uuid and
// the VMware host module (sys/module/vmmon).
#include <string>

namespace os {

struct VirtualizationFacts {
  // Hyper-V guest parameters: "VirtualMachineName" exists (it may be empty).
  bool hyperVGuestParameters = false;
  std::string virtualMachineName;
  std::string physicalHostName;  // empty when missing
  bool ec2Configured = false;    // an Amazon EC2 instance
  bool vmwareHostService = false;
};

VirtualizationFacts ReadVirtualizationFacts();

}  // namespace os
