// The listener side of os::Socket on Linux: options, multicast memberships, message receives
// with packet information, and waiting on several sockets.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>

#include "os/control_entries.h"
#include "os/posix/sockaddr_convert.h"
#include "os/socket.h"
#include "os/status.h"

namespace os {
namespace {

// Same scale as in ReceiveFrom: the Unix epoch in 100-nanosecond ticks, to which receive stamps
// are added.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;
constexpr uint32_t kInvalidArgument = 10022;       // WSAEINVAL
constexpr uint32_t kFamilyNotSupported = 10047;    // WSAEAFNOSUPPORT

// Every public method ends here, so its result is also stored as this thread's last status.
uint32_t Done(uint32_t status) {
  SetLastStatus(status);
  return status;
}

uint32_t FromErrno(int err = errno) { return Done(StatusFromErrno(err, true)); }

// Sets one int-valued option; the result of every boolean option setter in this file goes through
// here.
uint32_t SetInt(intptr_t fd, int level, int name, int value) {
  if (setsockopt(static_cast<int>(fd), level, name, &value, sizeof value) != 0) return FromErrno();
  return Done(0);
}

// AF_INET, AF_INET6, or -1 when the system cannot tell.
int FamilyOf(intptr_t fd) {
  // SO_DOMAIN reports the family the socket was created with, not the family of any bound address.
  int domain = -1;
  socklen_t size = sizeof domain;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return -1;
  return domain;
}

// The interfaces' IPv4 broadcast addresses, read again at most once a second: a datagram sent
// to one of them arrived as a broadcast.
bool IsInterfaceBroadcast(const uint8_t (&address)[4]) {
  using Clock = std::chrono::steady_clock;
  // These statics are shared by all threads and read or written only while `lock` is held.
  static std::mutex lock;
  static std::vector<std::array<uint8_t, 4>> known;
  static Clock::time_point readAt{};
  static bool everRead = false;
  std::lock_guard<std::mutex> guard(lock);
  const Clock::time_point now = Clock::now();
  // The list is read again on the first call or once it is over a second old. If getifaddrs fails,
  // the list stays empty until the next reread.
  if (!everRead || now - readAt > std::chrono::seconds(1)) {
    known.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Only IPv4 broadcast addresses of interfaces flagged IFF_BROADCAST are kept.
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_addr || !i->ifa_broadaddr ||
            i->ifa_broadaddr->sa_family != AF_INET) {
          continue;
        }
        sockaddr_in b, own;
        std::memcpy(&b, i->ifa_broadaddr, sizeof b);
        std::memcpy(&own, i->ifa_addr, sizeof own);
        // An address added without a broadcast address reports its own address there.
        if (b.sin_addr.s_addr == own.sin_addr.s_addr) continue;
        std::array<uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &b.sin_addr, 4);
        known.push_back(bytes);
      }
      freeifaddrs(list);
    }
    readAt = now;
    everRead = true;
  }
  // The four bytes of the destination are compared with each stored broadcast address.
  return std::any_of(known.begin(), known.end(),
                     [&](const std::array<uint8_t, 4>& b) { return std::equal(b.begin(), b.end(), address); });
}

// Classifies a datagram by the destination address taken from its packet information.
ArrivalKind KindOf(const SocketAddress& destination) {
  if (destination.isIPv4()) {
    uint8_t a[4];
    std::copy(destination.ipv4().begin(), destination.ipv4().end(), a);
    if ((a[0] & 0xF0) == 0xE0) return ArrivalKind::Multicast;
    if (a[1] == 255 && a[2] == 255 && a[3] == 255 && (a[0] == 255 || a[0] == 127)) {
      return ArrivalKind::Broadcast;  // limited broadcast, or loopback's, which lo does not state
    }
    // A unicast-looking address may still be an interface's directed broadcast address, which only
    // the interface list can reveal.
    if (IsInterfaceBroadcast(a)) return ArrivalKind::Broadcast;
  } else if (destination.isIPv6() && destination.ipv6()[0] == 0xFF) {
    return ArrivalKind::Multicast;
  }
  // A destination that is neither IPv4 nor IPv6, such as an empty one when no packet information
  // arrived, counts as unicast.
  return ArrivalKind::Unicast;
}

// Joins or leaves a group on the given interface index; IPv4 passes it through ip_mreqn's index
// with no interface address.
uint32_t Membership(intptr_t fd, const SocketAddress& group, uint32_t interfaceIndex, bool join) {
  if (group.isIPv4()) {
    ip_mreqn m{};
    std::memcpy(&m.imr_multiaddr, group.ipv4().data(), 4);
    m.imr_ifindex = static_cast<int>(interfaceIndex);
    if (setsockopt(static_cast<int>(fd), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m,
                   sizeof m) != 0) {
      return FromErrno();
    }
    return Done(0);
  }
  if (group.isIPv6()) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, group.ipv6().data(), 16);
    m.ipv6mr_interface = interfaceIndex;
    if (setsockopt(static_cast<int>(fd), IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &m,
                   sizeof m) != 0) {
      return FromErrno();
    }
    return Done(0);
  }
  return Done(kFamilyNotSupported);
}

}  // namespace

// The IPv4 address KindOf treats as loopback broadcast, with a fixed port.
SocketAddress LoopbackShareBindAddress() {
  const uint8_t address[4] = {127, 255, 255, 255};
  return SocketAddress::IPv4(address, 321);
}

uint32_t Socket::SetReuseAddress(bool on) { return SetInt(handle_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }


// The option follows the socket's creation family, so a dual-stack IPv6 socket gets only the IPv6
// loop option.
uint32_t Socket::SetMulticastLoop(bool on) {
  const int family = FamilyOf(handle_);
  if (family == AF_INET6) return SetInt(handle_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0);
  if (family == AF_INET) return SetInt(handle_, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
  return Done(kFamilyNotSupported);
}

// Once this is set, ReceiveMessage gets packet information from which it fills destination and
// interfaceIndex.
uint32_t Socket::EnablePacketInfo() {
  const int family = FamilyOf(handle_);
  if (family == AF_INET6) return SetInt(handle_, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1);
  if (family == AF_INET) return SetInt(handle_, IPPROTO_IP, IP_PKTINFO, 1);
  return Done(kFamilyNotSupported);
}

uint32_t Socket::JoinGroup(const SocketAddress& group, uint32_t interfaceIndex) {
  return Membership(handle_, group, interfaceIndex, true);
}

uint32_t Socket::LeaveGroup(const SocketAddress& group, uint32_t interfaceIndex) {
  return Membership(handle_, group, interfaceIndex, false);
}

// `out` is reset first, so fields with no matching control entry stay at their defaults.
uint32_t Socket::ReceiveMessage(void* buffer, size_t capacity, ReceivedDatagram& out) {
  out = {};
  sockaddr_storage ss{};
  iovec io{buffer, capacity};
  // Sized for the larger IPv6 packet information plus a timestamp and spare room, aligned for
  // walking the entries in place.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(timespec)) + 64];
  msghdr msg{};
  msg.msg_name = &ss;
  msg.msg_namelen = sizeof ss;
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(static_cast<int>(handle_), &msg, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno();
  out.received = static_cast<size_t>(n);
  out.from = posix::FromSystem(reinterpret_cast<sockaddr*>(&ss), msg.msg_namelen);
  ControlEntries entries(std::span<const uint8_t>(control, msg.msg_controllen));
  while (std::optional<ControlEntry> c = entries.Next()) {
    // The size check keeps a short entry from being copied past its data.
    if (c->level == IPPROTO_IP && c->type == IP_PKTINFO && c->data.size() >= sizeof(in_pktinfo)) {
      in_pktinfo info;
      std::memcpy(&info, c->data.data(), sizeof info);
      uint8_t a[4];
      std::memcpy(a, &info.ipi_addr, 4);
      out.destination = SocketAddress::IPv4(a);
      out.interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
    } else if (c->level == IPPROTO_IPV6 && c->type == IPV6_PKTINFO && c->data.size() >= sizeof(in6_pktinfo)) {
      in6_pktinfo info;
      std::memcpy(&info, c->data.data(), sizeof info);
      uint8_t a[16];
      std::memcpy(a, &info.ipi6_addr, 16);
      out.destination = SocketAddress::IPv6(a);
      out.interfaceIndex = info.ipi6_ifindex;
    } else if (c->level == SOL_SOCKET && c->type == SCM_TIMESTAMPNS && c->data.size() >= sizeof(timespec)) {
      timespec ts;
      std::memcpy(&ts, c->data.data(), sizeof ts);
      out.stamp.kind = ReceiveTimestamp::Kind::FileTime;
      out.stamp.value = kFiletimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
                        static_cast<uint64_t>(ts.tv_nsec) / 100;
    }
  }
  // The kind is worked out even without packet information; the empty destination then counts as
  // unicast.
  out.kind = KindOf(out.destination);
  // The datagram was longer than `capacity`: every field is filled in, truncated is set, and
  // WSAEMSGSIZE is returned.
  if (msg.msg_flags & MSG_TRUNC) {
    out.truncated = true;
    return Done(10040);  // WSAEMSGSIZE, buffer filled
  }
  return Done(0);
}

// ready has one entry per element of `sockets`; null or closed entries are skipped and stay false,
// and `place` maps each poll slot back to its index.
uint32_t WaitReadable(std::span<Socket* const> sockets, uint32_t ms, std::vector<bool>& ready) {
  ready.assign(sockets.size(), false);
  std::vector<pollfd> polled;
  std::vector<size_t> place;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (!sockets[i] || !sockets[i]->IsOpen()) continue;
    polled.push_back(pollfd{static_cast<int>(sockets[i]->handle_), POLLIN, 0});
    place.push_back(i);
  }
  // With no open socket there is nothing to wait on, so the call fails at once with WSAEINVAL.
  if (polled.empty()) return Done(kInvalidArgument);
  // The wait is capped at 0x7FFFFFFF ms so the cast to int never becomes negative, which poll
  // would treat as waiting for ever.
  const int n = poll(polled.data(), polled.size(), static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
  // An interrupted wait reports success with no socket marked ready.
  if (n < 0) return errno == EINTR ? Done(0) : FromErrno();
  for (size_t k = 0; k < polled.size(); ++k) {
    // An error or hang-up condition is readable too: the receive then reports it.
    if (polled[k].revents & (POLLIN | POLLERR | POLLHUP)) ready[place[k]] = true;
  }
  return Done(0);
}

}  // namespace os
