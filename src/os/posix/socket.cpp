// BSD sockets behind os::Socket, behaving as the Winsock calls the program is written against.
#include "os/socket.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <linux/net_tstamp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>

#include "os/control_entries.h"
#include "os/posix/sockaddr_convert.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {
namespace {

// The Unix epoch counted in 100-nanosecond ticks; receive stamps add seconds times 10,000,000 and
// nanoseconds divided by 100 to it.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;

// Every public method ends here, so its result is both returned and stored as this thread's last
// status, which LastStatus then reads.
uint32_t Done(uint32_t status) {
  SetLastStatus(status);
  return status;
}

// Takes errno at the moment of the call unless a saved value is passed, so it must run before any
// other system call can change errno.
uint32_t FromErrno(int err = errno) { return Done(StatusFromErrno(err, true)); }

uint32_t SetOption(intptr_t fd, int level, int name, const void* value, socklen_t size) {
  if (setsockopt(static_cast<int>(fd), level, name, value, size) != 0) return FromErrno();
  return Done(0);
}

// Example: 2500 ms gives tv_sec 2 and tv_usec 500000; 0 is raised to 1 ms, which gives tv_usec
// 1000.
uint32_t SetTimeout(intptr_t fd, int name, uint32_t ms) {
  if (ms == 0) ms = 1;  // 0 would mean "wait for ever"
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return SetOption(fd, SOL_SOCKET, name, &tv, sizeof tv);
}

// Both portable IPv6 family values map to AF_INET6; any other value gives -1, which Create reports
// as WSAEAFNOSUPPORT.
int SystemFamily(uint16_t family) {
  if (family == kFamilyIPv4) return AF_INET;
  if (family == kFamilyIPv6 || family == kFamilyIPv6Linux) return AF_INET6;
  return -1;
}

// The interface holding an IPv6 address, for IPV6_MULTICAST_IF; 0 when none does.
unsigned InterfaceOf(const SocketAddress& local) {
  // An address that already carries a scope id names its interface, so no interface list is read.
  if (local.scopeId()) return local.scopeId();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  // The loop ends at the first interface whose address matches and whose name gives a nonzero
  // index; if if_nametoindex returns 0, the search goes on.
  for (ifaddrs* i = list; i && !index; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
    // The family was checked just above, so the sockaddr_in6 length always lets FromSystem take
    // the IPv6 branch.
    SocketAddress a = posix::FromSystem(i->ifa_addr, sizeof(sockaddr_in6));
    if (std::equal(a.ipv6().begin(), a.ipv6().end(), local.ipv6().begin())) {
      index = if_nametoindex(i->ifa_name);
    }
  }
  freeifaddrs(list);
  return index;
}

}  // namespace

// Runs the cached timestamping probe once at start-up so later callers find the result ready; it
// reports success whatever the probe found.
uint32_t StartNetworking() {
  SocketTimestampCapabilities();
  return Done(0);
}

// Tries options on a throwaway IPv4 UDP socket that closes when the function returns. The returned
// status is that of the most recent setsockopt the kernel refused, or 0 if none was refused.
uint32_t ProbeSocketTimestamping(uint32_t& capabilities) {
  capabilities = 0;
  const posix::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!probe.valid()) return FromErrno();
  const int fd = probe.get();
  uint32_t last = 0;
  auto accepted = [&](int option, int value) {
    if (setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0) return true;
    last = StatusFromErrno(errno, true);
    return false;
  };
  constexpr int kReceive = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
  // Receive and transmit software stamping are tried together first; only if that is refused is
  // receive stamping tried alone.
  if (accepted(SO_TIMESTAMPING, kReceive | SOF_TIMESTAMPING_TX_SOFTWARE)) {
    capabilities |= kTimestampingReceive | kTimestampingTransmit;
  } else if (accepted(SO_TIMESTAMPING, kReceive)) {
    capabilities |= kTimestampingReceive;
  }
  // SO_TIMESTAMPNS is probed on its own; it is the option EnableSocketTimestamps sets and whose
  // SCM_TIMESTAMPNS entries ReceiveFrom reads.
  if (accepted(SO_TIMESTAMPNS, 1)) capabilities |= kTimestampOption;
  return Done(last);
}

uint32_t SocketTimestampCapabilities() {
  // A function-local static is initialized once, even with threads, so the probe socket is created
  // only on the first call; its status is dropped and only the bits are kept.
  static const uint32_t capabilities = [] {
    uint32_t bits = 0;
    ProbeSocketTimestamping(bits);
    return bits;
  }();
  return capabilities;
}

// A handle of -1 marks a closed socket; IsOpen and Close both test for it.
Socket::Socket() : handle_(-1) {}
Socket::~Socket() { Close(); }
// The source is left at -1 so its destructor closes nothing and the descriptor has a single owner.
Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
Socket& Socket::operator=(Socket&& other) noexcept {
  // The self-move check keeps Close from shutting the descriptor that is about to be kept.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

// `out` is closed first, so any failure leaves it closed instead of holding an older descriptor.
uint32_t Socket::Create(uint16_t family, bool tcp, Socket& out) {
  out.Close();
  int f = SystemFamily(family);
  if (f < 0) return Done(10047);  // WSAEAFNOSUPPORT
  // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
  int fd = socket(f, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, tcp ? IPPROTO_TCP : IPPROTO_UDP);
  if (fd < 0) return FromErrno();
  out.handle_ = fd;
  return Done(0);
}

bool Socket::IsOpen() const { return handle_ >= 0; }

void Socket::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

uint32_t Socket::Bind(const SocketAddress& local) {
  sockaddr_storage ss;
  socklen_t length = 0;
  // Families other than IPv4 and IPv6 fail before bind with WSAEAFNOSUPPORT.
  if (!posix::ToSystem(local, ss, length)) return Done(10047);
  if (bind(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&ss), length) != 0) {
    // A port below 1024 needs the administrator here; say so rather than "access denied".
    if (errno == EACCES && local.port() < 1024) return Done(1314);
    return FromErrno();
  }
  return Done(0);
}

uint32_t Socket::LocalAddress(SocketAddress& out) const {
  sockaddr_storage ss{};
  // getsockname uses the length as both input and output: the room on entry, the real size on
  // return, which FromSystem then checks.
  socklen_t length = sizeof ss;
  if (getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&ss), &length) != 0) {
    return FromErrno();
  }
  out = posix::FromSystem(reinterpret_cast<sockaddr*>(&ss), length);
  return Done(0);
}

uint32_t Socket::SetSendTimeout(uint32_t ms) { return SetTimeout(handle_, SO_SNDTIMEO, ms); }
uint32_t Socket::SetReceiveTimeout(uint32_t ms) { return SetTimeout(handle_, SO_RCVTIMEO, ms); }

uint32_t Socket::SetNoDelay(bool on) {
  int v = on;
  return SetOption(handle_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

uint32_t Socket::SetBroadcast(bool on) {
  int v = on;
  return SetOption(handle_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
}

uint32_t Socket::SetIPv6Only(bool on) {
  int v = on;
  return SetOption(handle_, IPPROTO_IPV6, IPV6_V6ONLY, &v, sizeof v);
}

// Chooses the option by the family of the socket's local address, read through getsockname.
uint32_t Socket::SetMulticastHops(uint32_t hops) {
  SocketAddress local;
  if (uint32_t st = LocalAddress(local)) return st;
  int v = static_cast<int>(hops);
  // Any local address that is not IPv6 gets only the IPv4 TTL.
  if (!local.isIPv6()) return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v);
  if (uint32_t st = SetOption(handle_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &v, sizeof v)) return st;
  // A dual-stack socket sends IPv4 multicasts (to mapped groups) with the IPv4 TTL.
  int v6only = 1;
  socklen_t size = sizeof v6only;
  // If IPV6_V6ONLY cannot be read or is set, the IPv6 hop limit alone is enough and success is
  // reported.
  if (getsockopt(static_cast<int>(handle_), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size) != 0 || v6only) return Done(0);
  return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v);
}

// IPv4 chooses the interface by its address through ip_mreqn with an index of 0; IPv6 needs an
// interface index, which InterfaceOf finds.
uint32_t Socket::SelectMulticastInterface(const SocketAddress& local) {
  if (local.isIPv4()) {
    ip_mreqn m{};
    std::memcpy(&m.imr_address, local.ipv4().data(), 4);
    return SetOption(handle_, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m);
  }
  if (local.isIPv6()) {
    int index = static_cast<int>(InterfaceOf(local));
    if (!index) return Done(10049);  // WSAEADDRNOTAVAIL: no interface holds it
    return SetOption(handle_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
  }
  return Done(10047);
}

// There is nothing to set on this system; the call only records and returns success.
uint32_t Socket::DisableConnectionResetReports() { return Done(0); }

// Passing false turns the option off, so later receives carry no SCM_TIMESTAMPNS entry.
uint32_t Socket::EnableSocketTimestamps(bool receive) {
  int on = receive ? 1 : 0;
  return SetOption(handle_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

uint32_t Socket::Connect(const SocketAddress& remote, uint32_t limitMs) {
  sockaddr_storage ss;
  socklen_t length = 0;
  if (!posix::ToSystem(remote, ss, length)) return Done(10047);
  // A non-blocking connect and a poll: SO_SNDTIMEO would otherwise cut a blocking connect short.
  const int fd = static_cast<int>(handle_);
  // The original flags are kept so that the call at the end restores blocking mode on every path
  // after this point.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return FromErrno();
  int err = 0;
  // An immediate success leaves err at 0; an immediate failure other than EINPROGRESS is reported
  // as it stands.
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      using Clock = std::chrono::steady_clock;
      // A limit of 0 is raised to 1 ms, so the attempt always gets a finite, nonzero wait.
      const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<uint32_t>(limitMs, 1));
      // Starting from ETIMEDOUT means a deadline that passes with no result is reported as a
      // timeout.
      err = ETIMEDOUT;
      for (;;) {
        // Rounding up makes a remainder of 0.3 ms wait 1 ms; truncating would give 0 and a poll
        // that returns at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        // An interrupted poll is retried with the remaining time computed again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        // A poll that timed out goes round again; the remainder is then at most 0, so the loop
        // ends with ETIMEDOUT.
        if (n == 0) continue;
        socklen_t size = sizeof err;
        // Writable means the attempt has finished; SO_ERROR holds its outcome, 0 when connected.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
        break;
      }
    }
  }
  // Blocking mode comes back even after a failure; the result of this fcntl is ignored.
  fcntl(fd, F_SETFL, flags);
  return err == 0 ? Done(0) : FromErrno(err);
}

uint32_t Socket::Listen(int backlog) {
  return listen(static_cast<int>(handle_), backlog) != 0 ? FromErrno() : Done(0);
}

// The peer address is not requested; an interrupted accept is retried, and the new descriptor is
// close-on-exec.
uint32_t Socket::Accept(Socket& out) {
  out.Close();
  int fd;
  do {
    fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FromErrno();
  out.handle_ = fd;
  return Done(0);
}

uint32_t Socket::SendTo(const void* data, size_t size, const SocketAddress& to, size_t& sent) {
  sent = 0;
  sockaddr_storage ss;
  socklen_t length = 0;
  if (!posix::ToSystem(to, ss, length)) return Done(10047);
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
  ssize_t n = sendto(static_cast<int>(handle_), data, size, MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&ss), length);
  if (n < 0) return FromErrno();
  sent = static_cast<size_t>(n);
  return Done(0);
}

uint32_t Socket::Send(const void* data, size_t size, size_t& sent) {
  sent = 0;
  // On a stream socket `sent` can be less than `size`; the caller sends the rest.
  ssize_t n = send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
  if (n < 0) return FromErrno();
  sent = static_cast<size_t>(n);
  return Done(0);
}

// A control buffer is passed only when a stamp is wanted, so without one the kernel delivers no
// ancillary data.
uint32_t Socket::ReceiveFrom(void* buffer, size_t capacity, size_t& received, SocketAddress& from,
                             uint32_t& fromLength, ReceiveTimestamp* stamp) {
  received = 0;
  fromLength = 0;
  from = {};
  if (stamp) *stamp = {};
  sockaddr_storage ss{};
  iovec io{buffer, capacity};
  // Room for one timespec entry plus 64 bytes for any other entries the kernel adds; aligned so
  // the entries can be walked in place.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec)) + 64];
  msghdr msg{};
  msg.msg_name = &ss;
  msg.msg_namelen = sizeof ss;
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = stamp ? control : nullptr;
  msg.msg_controllen = stamp ? sizeof control : 0;
  ssize_t n;
  do {
    n = recvmsg(static_cast<int>(handle_), &msg, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno();
  received = static_cast<size_t>(n);
  from = posix::FromSystem(reinterpret_cast<sockaddr*>(&ss), msg.msg_namelen);
  // fromLength is the length of the converted address; it is 0 for a family FromSystem does not
  // convert.
  fromLength = static_cast<uint32_t>(from.length());
  if (stamp) {
    ControlEntries entries(std::span<const uint8_t>(control, msg.msg_controllen));
    // Each matching entry overwrites the stamp, so if there are several the last one wins.
    while (std::optional<ControlEntry> c = entries.Next()) {
      if (c->level != SOL_SOCKET || c->type != SCM_TIMESTAMPNS || c->data.size() < sizeof(timespec)) {
        continue;
      }
      timespec ts;
      std::memcpy(&ts, c->data.data(), sizeof ts);
      stamp->kind = ReceiveTimestamp::Kind::FileTime;
      // Example: tv_sec 1 and tv_nsec 500 give the epoch value plus 10,000,000 plus 5; nanoseconds
      // under 100 are dropped.
      stamp->value = kFiletimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
                     static_cast<uint64_t>(ts.tv_nsec) / 100;
    }
  }
  // The datagram was longer than `capacity`; received, from and the stamp are still filled in, but
  // the status is WSAEMSGSIZE.
  if (msg.msg_flags & MSG_TRUNC) return Done(10040);  // WSAEMSGSIZE, buffer filled
  return Done(0);
}

// An interrupted recv is retried; on a stream socket a result of 0 bytes means the peer has closed
// its side.
uint32_t Socket::Receive(void* buffer, size_t capacity, size_t& received) {
  received = 0;
  ssize_t n;
  do {
    n = recv(static_cast<int>(handle_), buffer, capacity, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno();
  received = static_cast<size_t>(n);
  return Done(0);
}

// Reading SO_ERROR also clears it. Unlike the other methods, a pending error is returned without
// being recorded as the last status.
uint32_t Socket::PendingError() const {
  int err = 0;
  socklen_t length = sizeof err;
  if (getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &err, &length) != 0) return FromErrno();
  return err ? StatusFromErrno(err, true) : 0;
}

}  // namespace os
