// The listener side of os::Socket on Windows: options, multicast memberships, WSARecvMsg with
// packet information, and select over several sockets.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>
#include <optional>
#include <span>

#include "os/control_entries.h"
#include "os/socket.h"
#include "os/status.h"

namespace os {
namespace {

// The control entry with the receive time-stamp (a performance-counter value).
constexpr int kSoTimestamp = 0x300A;
// WaitReadable returns WSAEINVAL once the count of open sockets passes this limit.
constexpr size_t kMostSelected = 64;  // FD_SETSIZE of Winsock

SOCKET Handle(intptr_t h) { return static_cast<SOCKET>(h); }

uint32_t Done(uint32_t status) {
  SetLastStatus(status);
  return status;
}

uint32_t LastSocketError() { return Done(static_cast<uint32_t>(WSAGetLastError())); }

// Sets an integer option from a DWORD and records the status the same way as the other calls.
uint32_t SetDword(intptr_t h, int level, int name, DWORD value) {
  if (setsockopt(Handle(h), level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return LastSocketError();
  }
  return Done(0);
}

// AF_INET, AF_INET6, or -1 when the system cannot tell.
int FamilyOf(intptr_t h) {
  WSAPROTOCOL_INFOW info{};
  int size = sizeof info;
  // SO_PROTOCOL_INFOW reports the family the socket was created with; the callers choose the IPv4
  // or IPv6 option level from it.
  if (getsockopt(Handle(h), SOL_SOCKET, SO_PROTOCOL_INFOW, reinterpret_cast<char*>(&info), &size) != 0) return -1;
  return info.iAddressFamily;
}

// Join and leave share one path: the group's family chooses ip_mreq or ipv6_mreq, and a group of
// neither family gives WSAEAFNOSUPPORT.
uint32_t Membership(intptr_t h, const SocketAddress& group, uint32_t interfaceIndex, bool join) {
  if (group.isIPv4()) {
    ip_mreq m{};
    std::memcpy(&m.imr_multiaddr, group.ipv4().data(), 4);
    m.imr_interface.s_addr = htonl(interfaceIndex);  // an index in the 0.0.0.0/8 form
    if (setsockopt(Handle(h), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                   reinterpret_cast<const char*>(&m), sizeof m) != 0) {
      return LastSocketError();
    }
    return Done(0);
  }
  if (group.isIPv6()) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, group.ipv6().data(), 16);
    // For IPv6 the index goes in as it is; 0 lets the system choose the interface.
    m.ipv6mr_interface = interfaceIndex;
    if (setsockopt(Handle(h), IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                   reinterpret_cast<const char*>(&m), sizeof m) != 0) {
      return LastSocketError();
    }
    return Done(0);
  }
  return Done(WSAEAFNOSUPPORT);
}

LPFN_WSARECVMSG ReceiveMessageEntry(SOCKET s) {
  LPFN_WSARECVMSG entry = nullptr;
  GUID guid = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &entry, sizeof entry, &bytes, nullptr,
               nullptr) != 0) {
    // A failed lookup returns nullptr without calling Done; ReceiveMessage then reads the Winsock
    // error itself.
    return nullptr;
  }
  return entry;
}

}  // namespace

SocketAddress LoopbackShareBindAddress() {
  const uint8_t address[4] = {127, 0, 0, 1};
  return SocketAddress::IPv4(address, 321);
}

uint32_t Socket::SetReuseAddress(bool on) { return SetDword(handle_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }


uint32_t Socket::SetMulticastLoop(bool on) {
  const int family = FamilyOf(handle_);
  if (family == AF_INET6) return SetDword(handle_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0);
  if (family == AF_INET) return SetDword(handle_, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
  return Done(WSAEAFNOSUPPORT);
}

uint32_t Socket::EnablePacketInfo() {
  const int family = FamilyOf(handle_);
  // Must be turned on before ReceiveMessage can report the destination and interface; the option
  // level follows the socket's family.
  if (family == AF_INET6) return SetDword(handle_, IPPROTO_IPV6, IPV6_PKTINFO, 1);
  if (family == AF_INET) return SetDword(handle_, IPPROTO_IP, IP_PKTINFO, 1);
  return Done(WSAEAFNOSUPPORT);
}

uint32_t Socket::JoinGroup(const SocketAddress& group, uint32_t interfaceIndex) {
  return Membership(handle_, group, interfaceIndex, true);
}

uint32_t Socket::LeaveGroup(const SocketAddress& group, uint32_t interfaceIndex) {
  return Membership(handle_, group, interfaceIndex, false);
}

uint32_t Socket::ReceiveMessage(void* buffer, size_t capacity, ReceivedDatagram& out) {
  out = {};
  LPFN_WSARECVMSG recvMsg = ReceiveMessageEntry(Handle(handle_));
  if (!recvMsg) return LastSocketError();
  sockaddr_storage ss{};
  // Room for one IPv6 packet-information entry and one 64-bit time-stamp entry, plus slack;
  // IN6_PKTINFO is the larger of the two packet-information forms.
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)) + WSA_CMSG_SPACE(sizeof(UINT64)) + 64];
  WSABUF data{static_cast<ULONG>(capacity), static_cast<char*>(buffer)};
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&ss);
  msg.namelen = sizeof ss;
  msg.lpBuffers = &data;
  msg.dwBufferCount = 1;
  msg.Control = {sizeof control, control};
  DWORD got = 0;
  uint32_t st = recvMsg(Handle(handle_), &msg, &got, nullptr, nullptr) != 0 ? static_cast<uint32_t>(WSAGetLastError()) : 0;
  if (st && st != WSAEMSGSIZE) return Done(st);
  // A truncated datagram counts as filling the buffer: received is capacity, and truncated is set
  // further down.
  out.received = st ? capacity : got;
  // The portable address is the SOCKADDR_IN / SOCKADDR_IN6 layout itself.
  const size_t fromLength = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : 0;
  // The sender is copied only for IPv4 or IPv6 and only when namelen covers the structure;
  // otherwise out.from stays default.
  if (fromLength && static_cast<size_t>(msg.namelen) >= fromLength) std::memcpy(out.from.bytes.data(), &ss, fromLength);
  if (msg.dwFlags & MSG_TRUNC) st = WSAEMSGSIZE;
  out.truncated = st == WSAEMSGSIZE;
  // MSG_BCAST is tested before MSG_MCAST, so a datagram flagged with both reads as broadcast.
  out.kind = (msg.dwFlags & MSG_BCAST) ? ArrivalKind::Broadcast
             : (msg.dwFlags & MSG_MCAST) ? ArrivalKind::Multicast
                                         : ArrivalKind::Unicast;
  // Walks the returned control entries; each one is used only if its data is at least the expected
  // structure size, and a later match overwrites an earlier one.
  ControlEntries entries(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control), msg.Control.len));
  while (std::optional<ControlEntry> c = entries.Next()) {
    if (c->level == IPPROTO_IP && c->type == IP_PKTINFO && c->data.size() >= sizeof(IN_PKTINFO)) {
      IN_PKTINFO info;
      std::memcpy(&info, c->data.data(), sizeof info);
      uint8_t a[4];
      std::memcpy(a, &info.ipi_addr, 4);
      out.destination = SocketAddress::IPv4(a);
      out.interfaceIndex = info.ipi_ifindex;
    } else if (c->level == IPPROTO_IPV6 && c->type == IPV6_PKTINFO && c->data.size() >= sizeof(IN6_PKTINFO)) {
      IN6_PKTINFO info;
      std::memcpy(&info, c->data.data(), sizeof info);
      uint8_t a[16];
      std::memcpy(a, &info.ipi6_addr, 16);
      out.destination = SocketAddress::IPv6(a);
      out.interfaceIndex = info.ipi6_ifindex;
    } else if (c->level == SOL_SOCKET && c->type == kSoTimestamp && c->data.size() >= sizeof(UINT64)) {
      UINT64 counter;
      std::memcpy(&counter, c->data.data(), sizeof counter);
      out.stamp.kind = ReceiveTimestamp::Kind::Counter;
      out.stamp.value = counter;
    }
  }
  return Done(st);
}

uint32_t WaitReadable(std::span<Socket* const> sockets, uint32_t ms, std::vector<bool>& ready) {
  // ready lines up with sockets by position; null or closed entries are skipped and stay false.
  ready.assign(sockets.size(), false);
  fd_set readable;
  FD_ZERO(&readable);
  size_t count = 0;
  for (Socket* s : sockets) {
    if (!s || !s->IsOpen()) continue;
    if (++count > kMostSelected) return Done(WSAEINVAL);
    FD_SET(Handle(s->handle_), &readable);
  }
  // A set with no open socket is refused with WSAEINVAL before select is called.
  if (count == 0) return Done(WSAEINVAL);
  // ms 0 polls without waiting; e.g. 1500 gives {1, 500000}.
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  // On a timeout select empties the set, so every entry of ready stays false and 0 is returned.
  if (select(0, &readable, nullptr, nullptr, &limit) == SOCKET_ERROR) return LastSocketError();
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] && sockets[i]->IsOpen() && FD_ISSET(Handle(sockets[i]->handle_), &readable)) ready[i] = true;
  }
  return Done(0);
}

}  // namespace os
