/*
 * Answers questions about the local machine: its host name and short computer name, whether a UDP
 * socket of a family can be made, and the IPv4 and IPv6 addresses of its interfaces.
 */
#include "os/local_host.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "os/posix/sockaddr_convert.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {

bool HostName(std::string& name) {
  char buf[kMaxHostNameLength + 1] = {};
  // gethostname gets one byte less than the zeroed buffer, so the name stays terminated even when
  // cut; an empty name counts as failure.
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) {
    name.clear();
    return false;
  }
  name = buf;
  return true;
}

std::string ComputerName() {
  std::string host;
  if (!HostName(host)) return {};
  // The name up to its first dot; a name without a dot comes back whole.
  return host.substr(0, host.find('.'));
}

bool CanCreateUdpSocket(uint16_t family) {
  int sysFamily = family == kFamilyIPv4 ? AF_INET : family == kFamilyIPv6 ? AF_INET6 : -1;
  if (sysFamily < 0) return false;
  // The probe socket is held only by a temporary UniqueFd.
  return posix::UniqueFd(socket(sysFamily, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)).valid();
}

uint32_t InterfaceAddresses(std::vector<SocketAddress>& out) {
  out.clear();
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return StatusFromErrno(errno, true);
  // freeifaddrs runs on every return through the unique_ptr.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, freeifaddrs);
  for (const ifaddrs* ifa = list.get(); ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr) continue;
    socklen_t len = ifa->ifa_addr->sa_family == AF_INET    ? sizeof(sockaddr_in)
                    : ifa->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                           : 0;
    if (!len) continue;
    SocketAddress s = posix::FromSystem(ifa->ifa_addr, len);
    // Ports are zeroed, and addresses that FromSystem leaves empty are dropped.
    s.setPort(0);
    if (!s.empty()) out.push_back(s);
  }
  return 0;
}

}  // namespace os
