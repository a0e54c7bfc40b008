// Winsock 2 behind os::Socket.
#include "os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/control_entries.h"
#include "os/status.h"
#include "os/win32/winsock_start.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#ifndef SIO_TIMESTAMPING
#define SIO_TIMESTAMPING _WSAIOW(IOC_VENDOR, 235)
#endif

namespace os {
namespace {

// The control entry with the receive time-stamp (a performance-counter value), the socket
// option that asks for it, and the control buffer a time-stamped receive offers.
constexpr int kSoTimestamp = 0x300A;
constexpr int kSoTimestampOption = 0x3009;
// Size of the control area that ReceiveFrom hands to WSARecvMsg; entries beyond it are not seen,
// and the length the call reports is clamped to this size before parsing.
constexpr size_t kControlBufferSize = 112;

// What SIO_TIMESTAMPING and the 0x3009 option take.
struct TimestampingConfig {
  uint32_t flags;  // 1 receive, 2 transmit
  uint16_t transmitBuffered;
  uint16_t reserved;
};
// Bits for TimestampingConfig::flags; the probe tries both bits together first and falls back to
// receive alone.
constexpr uint32_t kConfigReceive = 1;
constexpr uint32_t kConfigTransmit = 2;

// Socket stores the handle as intptr_t, and a closed object holds INVALID_SOCKET cast to intptr_t,
// so converting back compares equal to INVALID_SOCKET.
SOCKET Handle(intptr_t h) { return static_cast<SOCKET>(h); }

// The portable address is the SOCKADDR_IN / SOCKADDR_IN6 layout itself.
bool ToSystem(const SocketAddress& in, sockaddr_storage& out, int& length) {
  // Zeroing first leaves the tail of sockaddr_storage clear when the portable address is shorter;
  // a zero length fails, and every caller turns that into WSAEAFNOSUPPORT without making the
  // system call.
  std::memset(&out, 0, sizeof out);
  length = static_cast<int>(in.length());
  if (!length) return false;
  std::memcpy(&out, in.bytes.data(), static_cast<size_t>(length));
  // The family field follows isIPv4 rather than the copied bytes.
  out.ss_family = static_cast<ADDRESS_FAMILY>(in.isIPv4() ? AF_INET : AF_INET6);
  return true;
}

SocketAddress FromSystem(const sockaddr* in, size_t length) {
  SocketAddress s;
  // Only AF_INET and AF_INET6 are copied, and only when the reported length covers the whole
  // structure; e.g. an AF_INET6 report of 16 bytes (28 needed) yields a default SocketAddress.
  size_t need = in->sa_family == AF_INET ? sizeof(sockaddr_in) : in->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : 0;
  if (need && length >= need) std::memcpy(s.bytes.data(), in, need);
  return s;
}

// A result passed through here also becomes the thread's last status, so callers can read it back
// through LastStatus; success sets it to 0.
uint32_t Done(uint32_t status) {
  SetLastStatus(status);
  return status;
}

// WSAGetLastError is read at once, before another Winsock call can overwrite it.
uint32_t LastSocketError() { return Done(static_cast<uint32_t>(WSAGetLastError())); }

uint32_t SetOption(intptr_t h, int level, int name, const void* value, int size) {
  if (setsockopt(Handle(h), level, name, static_cast<const char*>(value), size) != 0) {
    return LastSocketError();
  }
  return Done(0);
}

uint32_t SetTimeout(intptr_t h, int name, uint32_t ms) {
  DWORD v = ms ? ms : 1;  // 0 would mean "wait for ever"
  return SetOption(h, SOL_SOCKET, name, &v, sizeof v);
}

// The interface index that holds an IPv6 address, for IPV6_MULTICAST_IF; 0 when none does.
DWORD InterfaceOf(const SocketAddress& local) {
  // A scoped address already names its interface, so the adapter scan is skipped.
  if (local.scopeId()) return local.scopeId();
  // Starts with a 16 KiB buffer; on ERROR_BUFFER_OVERFLOW the call has stored the needed size in
  // size, and one retry is made with it. Any other failure, or a second one, gives 0.
  ULONG size = 16384;
  std::vector<uint8_t> buffer(size);
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG rc = GetAdaptersAddresses(AF_INET6, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET6, flags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return 0;
  // Returns the IPv6 interface index of the first adapter that holds a unicast address whose 16
  // address bytes equal local's; scope IDs are not compared here.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      SocketAddress s = FromSystem(u->Address.lpSockaddr, static_cast<size_t>(u->Address.iSockaddrLength));
      if (s.isIPv6() && std::equal(s.ipv6().begin(), s.ipv6().end(), local.ipv6().begin())) {
        return a->Ipv6IfIndex;
      }
    }
  }
  return 0;
}

}  // namespace

uint32_t StartNetworking() {
  if (!win32::WinsockStarted()) return Done(WSASYSNOTREADY);
  // Running the probe here fills the static in SocketTimestampCapabilities, so later sockets reuse
  // the stored bits instead of opening a test socket.
  SocketTimestampCapabilities();
  return Done(0);
}

// The build runs on Windows 10 and later only, so the probe needs no version check.
uint32_t ProbeSocketTimestamping(uint32_t& capabilities) {
  // Cleared first so that an early return reports no features.
  capabilities = 0;
  if (!win32::WinsockStarted()) return Done(WSASYSNOTREADY);
  // A test UDP socket used only for probing; every path after creation closes it at the end.
  SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return LastSocketError();
  // Holds the most recent failing step, which becomes the return value even when other steps
  // succeeded: e.g. combined ioctl fails with X, receive-only ioctl succeeds, option succeeds
  // returns X with capabilities kTimestampingReceive | kTimestampOption.
  uint32_t last = 0;
  auto ioctl = [&](TimestampingConfig config) {
    DWORD bytes = 0;
    if (WSAIoctl(s, SIO_TIMESTAMPING, &config, sizeof config, nullptr, 0, &bytes, nullptr, nullptr) == 0) {
      return true;
    }
    last = static_cast<uint32_t>(WSAGetLastError());
    return false;
  };
  // Without the message receive nothing could read a time-stamp.
  LPFN_WSARECVMSG recvMsg = nullptr;
  GUID guid = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &recvMsg, sizeof recvMsg,
               &bytes, nullptr, nullptr) != 0 || !recvMsg) {
    last = static_cast<uint32_t>(WSAGetLastError());
  } else {
    // The combined receive and transmit request is tried first, then receive alone; capabilities
    // records the first one the ioctl accepts.
    if (ioctl({kConfigReceive | kConfigTransmit, 20, 0})) {
      capabilities |= kTimestampingReceive | kTimestampingTransmit;
    } else if (ioctl({kConfigReceive, 0, 0})) {
      capabilities |= kTimestampingReceive;
    }
    // The socket option is tested independently of the ioctl outcome.
    const TimestampingConfig option{1, 0, 0};
    if (setsockopt(s, SOL_SOCKET, kSoTimestampOption, reinterpret_cast<const char*>(&option),
                   sizeof option) == 0) {
      capabilities |= kTimestampOption;
    } else {
      last = static_cast<uint32_t>(WSAGetLastError());
    }
  }
  closesocket(s);
  return Done(last);
}

uint32_t SocketTimestampCapabilities() {
  // A function-local static is initialised once per process, even with concurrent callers; the
  // probe's status is dropped and only the bits are kept.
  static const uint32_t capabilities = [] {
    uint32_t bits = 0;
    ProbeSocketTimestamping(bits);
    return bits;
  }();
  return capabilities;
}

// The closed state is INVALID_SOCKET stored as intptr_t, which IsOpen and Close test.
Socket::Socket() : handle_(static_cast<intptr_t>(INVALID_SOCKET)) {}
Socket::~Socket() { Close(); }
// The source is left closed, so its destructor does not close the handle now owned here.
Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) {
  other.handle_ = static_cast<intptr_t>(INVALID_SOCKET);
}
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The current handle is closed before the other's is taken; self-assignment changes nothing.
    Close();
    handle_ = other.handle_;
    other.handle_ = static_cast<intptr_t>(INVALID_SOCKET);
  }
  return *this;
}

uint32_t Socket::Create(uint16_t family, bool tcp, Socket& out) {
  // out is closed even if creation then fails, so on error out holds no socket.
  out.Close();
  if (!win32::WinsockStarted()) return Done(WSASYSNOTREADY);
  // kFamilyIPv6 and kFamilyIPv6Linux both map to AF_INET6; any other value is rejected before a
  // socket is created.
  int f = family == kFamilyIPv4 ? AF_INET : (family == kFamilyIPv6 || family == kFamilyIPv6Linux) ? AF_INET6 : -1;
  if (f < 0) return Done(WSAEAFNOSUPPORT);
  SOCKET s = socket(f, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) return LastSocketError();
  out.handle_ = static_cast<intptr_t>(s);
  return Done(0);
}

bool Socket::IsOpen() const { return Handle(handle_) != INVALID_SOCKET; }

void Socket::Close() {
  if (IsOpen()) closesocket(Handle(handle_));
  handle_ = static_cast<intptr_t>(INVALID_SOCKET);
}

uint32_t Socket::Bind(const SocketAddress& local) {
  sockaddr_storage ss;
  int length = 0;
  if (!ToSystem(local, ss, length)) return Done(WSAEAFNOSUPPORT);
  if (bind(Handle(handle_), reinterpret_cast<sockaddr*>(&ss), length) != 0) return LastSocketError();
  return Done(0);
}

uint32_t Socket::LocalAddress(SocketAddress& out) const {
  sockaddr_storage ss{};
  // Goes in as the storage size and comes back as the size getsockname wrote, which FromSystem
  // checks against the family's structure size.
  int length = sizeof ss;
  if (getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&ss), &length) != 0) return LastSocketError();
  out = FromSystem(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(length));
  return Done(0);
}

uint32_t Socket::SetSendTimeout(uint32_t ms) { return SetTimeout(handle_, SO_SNDTIMEO, ms); }
uint32_t Socket::SetReceiveTimeout(uint32_t ms) { return SetTimeout(handle_, SO_RCVTIMEO, ms); }

uint32_t Socket::SetNoDelay(bool on) {
  BOOL v = on;
  return SetOption(handle_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

uint32_t Socket::SetBroadcast(bool on) {
  BOOL v = on;
  return SetOption(handle_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
}

uint32_t Socket::SetIPv6Only(bool on) {
  DWORD v = on;
  return SetOption(handle_, IPPROTO_IPV6, IPV6_V6ONLY, &v, sizeof v);
}

uint32_t Socket::SetMulticastHops(uint32_t hops) {
  SocketAddress local;
  // The bound address decides between the IPv4 TTL and the IPv6 hop option; a getsockname failure
  // is returned unchanged.
  if (uint32_t st = LocalAddress(local)) return st;
  DWORD v = hops;
  if (!local.isIPv6()) return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v);
  if (uint32_t st = SetOption(handle_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &v, sizeof v)) return st;
  // A dual-stack socket sends IPv4 multicasts (to mapped groups) with the IPv4 TTL.
  DWORD v6only = 1;
  int size = sizeof v6only;
  // If IPV6_V6ONLY cannot be read or is set, the hop limit alone suffices and success is returned;
  // only a dual-stack socket also gets IP_MULTICAST_TTL.
  if (getsockopt(Handle(handle_), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<char*>(&v6only), &size) != 0 || v6only) {
    return Done(0);
  }
  return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v);
}

uint32_t Socket::SelectMulticastInterface(const SocketAddress& local) {
  if (local.isIPv4()) {
    in_addr a;
    std::memcpy(&a, local.ipv4().data(), 4);
    return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
  }
  if (local.isIPv6()) {
    DWORD index = InterfaceOf(local);
    // IPv6 selects by interface index; an address found on no adapter gives WSAEADDRNOTAVAIL
    // instead of setting index 0.
    if (!index) return Done(WSAEADDRNOTAVAIL);
    return SetOption(handle_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
  }
  return Done(WSAEAFNOSUPPORT);
}

uint32_t Socket::DisableConnectionResetReports() {
  // FALSE stops an ICMP port-unreachable from surfacing as WSAECONNRESET on later receives on this
  // UDP socket.
  BOOL report = FALSE;
  DWORD bytes = 0;
  if (WSAIoctl(Handle(handle_), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr,
               nullptr) != 0) {
    return LastSocketError();
  }
  return Done(0);
}

uint32_t Socket::EnableSocketTimestamps(bool receive) {
  // Uses the cached probe result: SIO_TIMESTAMPING is tried when receive support was found, then
  // the socket option; kept carries the ioctl error to the end when no option fallback exists.
  const uint32_t capabilities = SocketTimestampCapabilities();
  uint32_t kept = ERROR_NOT_SUPPORTED;  // neither way is offered
  if (capabilities & kTimestampingReceive) {
    // receive=false passes flags 0 instead of kConfigReceive.
    TimestampingConfig config{receive ? kConfigReceive : 0, 0, 0};
    DWORD bytes = 0;
    if (WSAIoctl(Handle(handle_), SIO_TIMESTAMPING, &config, sizeof config, nullptr, 0, &bytes,
                 nullptr, nullptr) == 0) {
      return Done(0);
    }
    kept = static_cast<uint32_t>(WSAGetLastError());
    // A failure that names no error is still a failure.
    if (kept == 0) kept = ERROR_UNEXP_NET_ERR;
  }
  // Without the option, the result is the ioctl's error, or ERROR_NOT_SUPPORTED when the probe
  // found neither way.
  if (!(capabilities & kTimestampOption)) return Done(kept);
  const TimestampingConfig option{1, 0, 0};
  return SetOption(handle_, SOL_SOCKET, kSoTimestampOption, &option, sizeof option);
}

uint32_t Socket::Connect(const SocketAddress& remote, uint32_t limitMs) {
  sockaddr_storage ss;
  int length = 0;
  if (!ToSystem(remote, ss, length)) return Done(WSAEAFNOSUPPORT);
  // A non-blocking connect and a wait of its own: a plain blocking connect has no limit at all.
  const SOCKET h = Handle(handle_);
  u_long nonBlocking = 1;
  // From here the socket is non-blocking for the whole connect and is set back to blocking at the
  // end on every path, with that reset's result ignored.
  if (ioctlsocket(h, FIONBIO, &nonBlocking) != 0) return LastSocketError();
  int err = 0;
  if (connect(h, reinterpret_cast<sockaddr*>(&ss), length) != 0) {
    err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
      // limitMs 0 becomes 1 ms so select gets a finite wait; e.g. 2500 gives tv = {2, 500000}.
      const uint32_t ms = limitMs ? limitMs : 1;
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(h, &writable);
      // Winsock reports a failed non-blocking connect in the except set and success in the write
      // set, so both are watched.
      FD_SET(h, &failed);
      timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
      const int n = select(0, nullptr, &writable, &failed, &tv);
      if (n == 0) {
        err = WSAETIMEDOUT;
      } else if (n == SOCKET_ERROR) {
        err = WSAGetLastError();
      } else if (FD_ISSET(h, &failed)) {
        // SO_ERROR gives the connect's failure; if it cannot be read or reads 0, WSAECONNREFUSED
        // is reported.
        int size = sizeof err;
        if (getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &size) != 0 || err == 0)
          err = WSAECONNREFUSED;
      } else {
        // Only writable: the connection completed.
        err = 0;
      }
    }
  }
  u_long blocking = 0;
  ioctlsocket(h, FIONBIO, &blocking);
  // An immediate connect error other than WSAEWOULDBLOCK is returned as it is; err 0 means
  // connected.
  return Done(static_cast<uint32_t>(err));
}

uint32_t Socket::Listen(int backlog) {
  return listen(Handle(handle_), backlog) != 0 ? LastSocketError() : Done(0);
}

uint32_t Socket::Accept(Socket& out) {
  // out is closed first, so on failure it holds no socket.
  out.Close();
  SOCKET s = accept(Handle(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return LastSocketError();
  out.handle_ = static_cast<intptr_t>(s);
  return Done(0);
}

uint32_t Socket::SendTo(const void* data, size_t size, const SocketAddress& to, size_t& sent) {
  sent = 0;
  sockaddr_storage ss;
  int length = 0;
  if (!ToSystem(to, ss, length)) return Done(WSAEAFNOSUPPORT);
  // size is narrowed to int; sent stays 0 on any failure.
  int n = sendto(Handle(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
                 reinterpret_cast<sockaddr*>(&ss), length);
  if (n == SOCKET_ERROR) return LastSocketError();
  sent = static_cast<size_t>(n);
  return Done(0);
}

uint32_t Socket::Send(const void* data, size_t size, size_t& sent) {
  sent = 0;
  int n = send(Handle(handle_), static_cast<const char*>(data), static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) return LastSocketError();
  sent = static_cast<size_t>(n);
  return Done(0);
}

uint32_t Socket::ReceiveFrom(void* buffer, size_t capacity, size_t& received, SocketAddress& from,
                             uint32_t& fromLength, ReceiveTimestamp* stamp) {
  // All outputs are cleared first, so a failed receive leaves no stale address, length or stamp.
  received = 0;
  fromLength = 0;
  from = {};
  if (stamp) *stamp = {};
  sockaddr_storage ss{};
  int ssLength = sizeof ss;
  if (!stamp) {
    int n = recvfrom(Handle(handle_), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                     reinterpret_cast<sockaddr*>(&ss), &ssLength);
    uint32_t st = n == SOCKET_ERROR ? static_cast<uint32_t>(WSAGetLastError()) : 0;
    // WSAEMSGSIZE means a truncated datagram rather than a failure: received becomes capacity and
    // the sender is filled in, while the status stays WSAEMSGSIZE for the caller.
    if (st && st != WSAEMSGSIZE) return Done(st);
    received = st ? capacity : static_cast<size_t>(n);
    from = FromSystem(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(ssLength));
    fromLength = static_cast<uint32_t>(ssLength);
    return Done(st);
  }
  // The message form, to see the time-stamp control entry.
  LPFN_WSARECVMSG recvMsg = nullptr;
  GUID guid = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (WSAIoctl(Handle(handle_), SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &recvMsg,
               sizeof recvMsg, &bytes, nullptr, nullptr) != 0 || !recvMsg) {
    // When WSARecvMsg cannot be looked up, the plain path is used and *stamp stays cleared.
    return ReceiveFrom(buffer, capacity, received, from, fromLength, nullptr);
  }
  alignas(WSACMSGHDR) char control[kControlBufferSize];
  WSABUF data{static_cast<ULONG>(capacity), static_cast<char*>(buffer)};
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&ss);
  msg.namelen = ssLength;
  msg.lpBuffers = &data;
  msg.dwBufferCount = 1;
  msg.Control = {sizeof control, control};
  DWORD got = 0;
  uint32_t st = recvMsg(Handle(handle_), &msg, &got, nullptr, nullptr) != 0
                    ? static_cast<uint32_t>(WSAGetLastError())
                    : 0;
  if (st && st != WSAEMSGSIZE) return Done(st);
  // Here received is the count WSARecvMsg reports, even when the datagram was truncated.
  received = got;
  from = FromSystem(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(msg.namelen));
  fromLength = static_cast<uint32_t>(msg.namelen);
  // MSG_TRUNC marks a truncated datagram even when the call itself returned success.
  if (msg.dwFlags & MSG_TRUNC) st = WSAEMSGSIZE;
  // The system's macros would loop on an entry of length 0 and read past an oversized one.
  const size_t controlLength = std::min<size_t>(msg.Control.len, sizeof control);
  // Scans the clamped control bytes for a SOL_SOCKET entry of type kSoTimestamp; when one is found
  // the stamp becomes a Counter value, otherwise it stays cleared.
  if (std::optional<uint64_t> counter = FindControlU64(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control), controlLength),
          SOL_SOCKET, kSoTimestamp)) {
    stamp->kind = ReceiveTimestamp::Kind::Counter;
    stamp->value = *counter;
  }
  return Done(st);
}

// A return of 0 is success with received 0, which on TCP means the peer closed the connection.
uint32_t Socket::Receive(void* buffer, size_t capacity, size_t& received) {
  received = 0;
  int n = recv(Handle(handle_), static_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (n == SOCKET_ERROR) return LastSocketError();
  received = static_cast<size_t>(n);
  return Done(0);
}

uint32_t Socket::PendingError() const {
  int err = 0;
  int length = sizeof err;
  // Returns the socket's pending SO_ERROR value directly; a successful read does not pass through
  // Done, so the thread's last status is left as it was.
  if (getsockopt(Handle(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &length) != 0) {
    return LastSocketError();
  }
  return static_cast<uint32_t>(err);
}

}  // namespace os
