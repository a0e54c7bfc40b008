/*
 * Reads three independent registry facts on the local machine: the guest Parameters key with its
 * machine name and optional host name, whether a "configured" value exists under one software key,
 * and whether a services key exists. Each fact is looked at separately, and a failed open only
 * leaves its own field as set by VirtualizationFacts.
 */
#include "os/virtualization.h"

#include "os/registry.h"

namespace os {

namespace {
constexpr size_t kNameMax = 511;
}

VirtualizationFacts ReadVirtualizationFacts() {
  VirtualizationFacts facts;
  RegKey guest;
  // The guest parameters count only when VirtualMachineName is readable. PhysicalHostName is
  // optional and cleared if it cannot be read.
  if (RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Virtual Machine\\Guest\\Parameters",
                   false, guest) == 0 &&
      guest.ReadString("VirtualMachineName", facts.virtualMachineName, kNameMax) == 0) {
    facts.hyperVGuestParameters = true;
    if (guest.ReadString("PhysicalHostName", facts.physicalHostName, kNameMax) != 0) {
      facts.physicalHostName.clear();
    }
  }
  RegKey ec2;
  RegValue configured;
  // Only the presence of the "configured" value matters; its contents are not looked at.
  facts.ec2Configured = RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Amazon\\EC2Config", false, ec2) == 0 &&
                        ec2.Read("configured", configured) == 0;
  RegKey hostd;
  facts.vmwareHostService = RegKey::Open(RegRoot::LocalMachine,
                                         "System\\CurrentControlSet\\Services\\VMwareHostd", false,
                                         hostd) == 0;
  return facts;
}

}  // namespace os
