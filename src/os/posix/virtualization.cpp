/*
 * Collects virtualization hints from host files. The Hyper-V guest-parameter pool gives the
 * machine and host names. Three DMI or hypervisor files give signs of Amazon EC2. The presence of
 * the vmmon module directory gives a VMware host service. Each source is read through HostPath,
 * and a missing or unreadable file leaves its facts at their defaults.
 */
#include "os/virtualization.h"

#include <sys/stat.h>

#include "os/posix/host_files.h"
#include "os/posix/kvp_pool.h"

namespace os {

namespace {

// Pool 3 holds the guest parameters the Hyper-V host hands to the guest.
constexpr size_t kPoolCap = 1024 * (posix::kKvpKeySize + posix::kKvpValueSize);

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the text side is folded to lower case, so a prefix must be written in lower case to match
// without regard to case: "EC2A" matches "ec2", but nothing can match "EC2".
bool StartsWith(const std::string& text, const char* prefix, bool ignoreCase) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char a = text[i], b = prefix[i];
    if (ignoreCase && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

VirtualizationFacts ReadVirtualizationFacts() {
  VirtualizationFacts facts;
  std::string pool;
  if (posix::ReadCapped(posix::HostPath("var/lib/hyperv/.kvp_pool_3"), kPoolCap, pool)) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(pool.data()), pool.size());
    for (const auto& [key, value] : posix::ParseKvpPool(bytes)) {
      if (key == "VirtualMachineName") {
        // Only the VirtualMachineName key marks the guest parameters as present; PhysicalHostName
        // alone sets just the host name.
        facts.hyperVGuestParameters = true;
        facts.virtualMachineName = value;
      } else if (key == "PhysicalHostName") {
        facts.physicalHostName = value;
      }
    }
  }
  facts.ec2Configured =
      posix::ReadFirstLine(posix::HostPath("sys/class/dmi/id/sys_vendor")) == "Amazon EC2" ||
      StartsWith(posix::ReadFirstLine(posix::HostPath("sys/class/dmi/id/board_asset_tag")), "i-", false) ||
      StartsWith(posix::ReadFirstLine(posix::HostPath("sys/hypervisor/uuid")), "ec2", true);
  facts.vmwareHostService = IsDirectory(posix::HostPath("sys/module/vmmon"));
  return facts;
}

}  // namespace os
