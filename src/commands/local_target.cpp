/*
 * Decides whether a target the user named is this machine. ThisMachine gathers the computer name,
 * the host name and a check against this machine's interface addresses. NamesThisMachine drops
 * leading backslashes and compares whole names without regard to case. It then tries the text as a
 * numeric IPv4 address, then as a numeric IPv6 address.
 */
#include "commands/local_target.h"

#include "common/process_state.h"
#include "common/text_compare.h"
#include "cw2/local_addresses.h"
#include "os/resolver.h"

namespace cw {

MachineIdentity ThisMachine() {
  MachineIdentity self;
  self.computerName = Process().computerName;
  self.hostName = LocalAddresses().hostName;
  self.ownsAddress = [](const os::SocketAddress& a) { return LocalAddresses().IsLocalAddress(a); };
  return self;
}

bool NamesThisMachine(std::string_view target, const MachineIdentity& self) {
  const size_t begin = target.find_first_not_of('\\');
  // An empty target, or one made only of backslashes, names no machine.
  if (begin == std::string_view::npos) return false;
  const std::string name(target.substr(begin));
  // The host name up to its first dot: "ws1.lab" gives "ws1". A host name with no dot is used
  // whole.
  const std::string_view hostLabel = std::string_view(self.hostName).substr(0, self.hostName.find('.'));
  for (std::string_view own : {std::string_view("localhost"), std::string_view(self.computerName),
                               std::string_view(self.hostName), hostLabel}) {
    // Empty names are skipped, so an empty computer name never matches.
    if (!own.empty() && EqualsNoCase(name, own)) return true;
  }
  os::SocketAddress address;
  if (os::ParseNumericAddress(name, os::kFamilyIPv4, address) == 0) {
    // Any 127.x.x.x address counts; `ownsAddress` may be empty and is only called when set.
    return address.ipv4()[0] == 127 || (self.ownsAddress && self.ownsAddress(address));
  }
  if (os::ParseNumericAddress(name, os::kFamilyIPv6, address) == 0) {
    const auto b = address.ipv6();
    bool loopback = b[15] == 1;
    // Only ::1 counts as loopback here: bytes 0 to 14 must be 0 and byte 15 must be 1.
    for (size_t i = 0; i < 15; ++i) loopback = loopback && b[i] == 0;
    return loopback || (self.ownsAddress && self.ownsAddress(address));
  }
  return false;
}

}  // namespace cw
