/*
 * Decides whether a command's target means this machine, first by its name and then by the address
 * it resolves to. When it does, the result is an empty machine name, so calls go local.
 */
#include "host/target_machine.h"

#include "common/text_compare.h"
#include "cw2/local_addresses.h"
#include "cw2/targets.h"
#include "os/local_host.h"

namespace cw {

namespace {

// True for any 127.x.x.x IPv4 address, and for IPv6 only for ::1; other families are never
// loopback.
bool IsLoopback(const os::SocketAddress& a) {
  if (a.isIPv4()) return a.ipv4()[0] == 127;
  if (!a.isIPv6()) return false;
  auto b = a.ipv6();
  for (size_t i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

}  // namespace

bool IsLocalMachineName(const std::string& name) {
  if (name.empty() || EqualsNoCase(name, "127.0.0.1") || EqualsNoCase(name, "::1") ||
      EqualsNoCase(name, "localhost")) {
    return true;
  }
  std::string computer = os::ComputerName();
  return !computer.empty() && EqualsNoCase(name, "\\\\" + computer);
}

std::string ManagedMachineFor(const std::string& target) {
  if (IsLocalMachineName(target)) return std::string();
  // A target that does not resolve stays as given.
  os::SocketAddress address = ResolveAddress(target);
  if (!address.empty() && (IsLoopback(address) || LocalAddresses().IsLocalAddress(address))) {
    return std::string();
  }
  return target;
}

}  // namespace cw
