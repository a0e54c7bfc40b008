// cwpeer: a small simulated Chronwell II time service for the tests and the demo. One thread, one
// poll loop over every socket; SIGTERM/SIGINT end it cleanly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cwpeer/peer_canned.h"
#include "cwpeer/peer_ntp.h"
#include "cwpeer/peer_options.h"
#include "cwpeer/peer_protocol.h"
#include "cwpeer/peer_log_echo.h"
#include "cwpeer/peer_scan.h"
#include "cwpeer/peer_stream.h"
#include "cwpeer/peer_sync_status.h"

namespace cwpeer {
namespace {

constexpr size_t kMaxConnections = 64;
constexpr int kConnectionSeconds = 10;

struct Endpoint {
  int fd = -1;
  bool tcp = false;
  int family = 0;
  int node = -1;  // -1: a listen address, answered for by the nodes (or by cwpeer itself)
  std::string text;
  bool ntp = false;  // the NTP socket of a listen address (--ntp)
};

struct Connection {
  int fd = -1;
  int node = -1;
  std::vector<uint8_t> bytes;
  bool draining = false;  // reply sent, waiting for the client to close
  time_t deadline = 0;
  std::string from;
  // A streamed reply: the piece being sent, from `sentAt`, once `dueMs` has come.
  std::shared_ptr<ReplyStream> stream;
  std::vector<uint8_t> piece;
  size_t sentAt = 0;
  int64_t dueMs = 0;
};

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t NowFiletime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFiletimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

time_t MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

std::string AddressText(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN + 1] = "?";
  uint16_t port = 0;
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool ResolveNumeric(const std::string& text, uint16_t port, sockaddr_storage& out,
                    socklen_t& length) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(text.c_str(), service.c_str(), &hints, &result) != 0 || !result) return false;
  std::memcpy(&out, result->ai_addr, result->ai_addrlen);
  length = result->ai_addrlen;
  freeaddrinfo(result);
  return true;
}

class Peer {
 public:
  explicit Peer(Options options) : o_(std::move(options)) {
    for (size_t i = 0; i < o_.nodes.size(); ++i) {
      Identity node = o_.identity;
      node.name += "-" + std::to_string(i + 1);
      node.serial += static_cast<uint32_t>(i + 1);
      node.offset = o_.nodes[i].offset;
      node.ledger = std::make_shared<SyncLedger>();
      identities_.push_back(node);
    }
  }

  ~Peer() {
    for (Endpoint& e : endpoints_) close(e.fd);
    for (Connection& c : connections_) close(c.fd);
    if (signalFd_ >= 0) close(signalFd_);
  }

  int Run() {
    if (!Setup()) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!o_.readyFile.empty() && !WriteReadyFile()) return 1;
    while (!stopping_) PollOnce();
    return 0;
  }

 private:
  bool Setup() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);  // re-reads the canned records
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    signalFd_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    if (signalFd_ < 0) return Fail("signalfd", errno);
    if (!canned_.Load(o_, o_.behaviour, false)) return false;

    bool defaults = o_.addresses.empty();
    std::vector<std::string> addresses = defaults ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                  : o_.addresses;
    for (const std::string& a : addresses) {
      size_t before = endpoints_.size();
      if (!Listen(a, -1)) {
        // Without IPv6 on the machine the default ::1 is left out, not an error.
        if (defaults && a == "::1") {
          while (endpoints_.size() > before) {
            close(endpoints_.back().fd);
            endpoints_.pop_back();
          }
          std::fprintf(stderr, "cwpeer: IPv6 loopback not available, listening on IPv4 only\n");
          continue;
        }
        return false;
      }
      if (o_.ntp && !Listen(a, -1, true)) return false;
    }
    for (size_t i = 0; i < o_.nodes.size(); ++i) {
      if (!Listen(o_.nodes[i].address, static_cast<int>(i))) return false;
    }
    for (const std::string& g : o_.joins) {
      if (!Join(g)) return false;
    }
    return true;
  }

  bool Fail(const std::string& what, int err) {
    std::fprintf(stderr, "cwpeer: %s: %s\n", what.c_str(), std::strerror(err));
    return false;
  }

  bool Listen(const std::string& address, int node, bool ntp = false) {
    sockaddr_storage ss{};
    socklen_t length = 0;
    if (!ResolveNumeric(address, ntp ? kNtpPort : o_.port, ss, length)) {
      std::fprintf(stderr, "cwpeer: not a numeric address: %s\n", address.c_str());
      return false;
    }
    for (int tcp = 0; tcp < 2; ++tcp) {
      if (tcp ? (ntp || !o_.tcp) : (!ntp && !o_.udp)) continue;
      int fd = socket(ss.ss_family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return Fail("socket for " + address, errno);
      int on = 1;
      if (ss.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      // Nodes bind their own addresses on the port a wildcard listener also holds; the most
      // specific bind still takes what is addressed to a node.
      if (tcp || !o_.nodes.empty()) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (tcp && !o_.nodes.empty()) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
      if (!tcp) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      if (bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0 || (tcp && listen(fd, 16) != 0)) {
        int err = errno;
        close(fd);
        return Fail("bind " + std::string(tcp ? "tcp " : "udp ") + AddressText(ss), err);
      }
      Endpoint e{fd, tcp != 0, ss.ss_family, node, AddressText(ss), ntp};
      endpoints_.push_back(e);
      std::printf("listening %s %s%s\n", ntp ? "ntp" : tcp ? "tcp" : "udp", e.text.c_str(),
                  node >= 0 ? (" as " + identities_[static_cast<size_t>(node)].name).c_str() : "");
    }
    return true;
  }

  bool Join(const std::string& groupAndInterface) {
    std::string group = groupAndInterface, ifname;
    if (size_t pct = groupAndInterface.find('%'); pct != std::string::npos) {
      group = groupAndInterface.substr(0, pct);
      ifname = groupAndInterface.substr(pct + 1);
    }
    unsigned ifindex = 0;
    if (!ifname.empty() && (ifindex = if_nametoindex(ifname.c_str())) == 0) {
      return Fail("interface " + ifname, errno);
    }
    sockaddr_storage ss{};
    socklen_t length = 0;
    if (!ResolveNumeric(group, o_.port, ss, length)) {
      std::fprintf(stderr, "cwpeer: not a numeric group: %s\n", group.c_str());
      return false;
    }
    bool joined = false;
    for (Endpoint& e : endpoints_) {
      if (e.tcp || e.ntp || e.node >= 0 || e.family != ss.ss_family) continue;
      int rc;
      if (ss.ss_family == AF_INET) {
        ip_mreqn m{};
        m.imr_multiaddr = reinterpret_cast<sockaddr_in*>(&ss)->sin_addr;
        m.imr_ifindex = static_cast<int>(ifindex);
        rc = setsockopt(e.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
      } else {
        ipv6_mreq m{};
        m.ipv6mr_multiaddr = reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr;
        m.ipv6mr_interface = ifindex;
        rc = setsockopt(e.fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m);
      }
      if (rc != 0) return Fail("join " + groupAndInterface + " on " + e.text, errno);
      joined = true;
    }
    if (!joined) {
      std::fprintf(stderr, "cwpeer: no UDP listen address of the family of %s\n", group.c_str());
      return false;
    }
    std::printf("joined %s\n", groupAndInterface.c_str());
    return true;
  }

  bool WriteReadyFile() {
    std::string temp = o_.readyFile + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return Fail(temp, errno);
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    if (std::fclose(f) != 0 || std::rename(temp.c_str(), o_.readyFile.c_str()) != 0) {
      return Fail(o_.readyFile, errno);
    }
    return true;
  }

  const Identity& Who(int node) const {
    return node < 0 ? o_.identity : identities_[static_cast<size_t>(node)];
  }

  void PollOnce() {
    std::vector<pollfd> fds;
    fds.push_back({signalFd_, POLLIN, 0});
    for (Endpoint& e : endpoints_) fds.push_back({e.fd, POLLIN, 0});
    int waitMs = 1000;
    const int64_t nowMs = MonotonicMs();
    for (Connection& c : connections_) {
      short events = POLLIN;
      if (c.stream) {
        if (c.dueMs <= nowMs) {
          events |= POLLOUT;
        } else {
          waitMs = std::min<int>(waitMs, static_cast<int>(c.dueMs - nowMs));
        }
      }
      fds.push_back({c.fd, events, 0});
    }
    int n = poll(fds.data(), fds.size(), waitMs);
    if (n < 0 && errno != EINTR) {
      Fail("poll", errno);
      stopping_ = true;
      return;
    }
    if (fds[0].revents) {
      signalfd_siginfo info{};
      if (read(signalFd_, &info, sizeof info) > 0) {
        if (info.ssi_signo == SIGHUP) {
          canned_.Load(o_, o_.behaviour, true);
          std::printf("reloaded\n");
        } else {
          stopping_ = true;
        }
      }
    }
    size_t base = 1;
    size_t endpointCount = endpoints_.size();
    for (size_t i = 0; i < endpointCount; ++i) {
      if (!fds[base + i].revents) continue;
      Endpoint e = endpoints_[i];  // a copy: accepting may grow the containers
      if (e.tcp) {
        Accept(e);
      } else {
        ReceiveDatagram(e);
      }
    }
    base += endpointCount;
    std::vector<Connection> keep;
    size_t connectionCount = fds.size() - base;
    time_t now = MonotonicSeconds();
    for (size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = connections_[i];
      bool open = true;
      if (i < connectionCount && (fds[base + i].revents & (POLLIN | POLLERR | POLLHUP))) open = Serve(c);
      if (open && c.stream) open = Pump(c);
      if (open && now > c.deadline) open = false;
      if (open) {
        keep.push_back(std::move(c));
      } else {
        close(c.fd);
      }
    }
    connections_ = std::move(keep);
  }

  void Log(const char* transport, const Request& r, size_t size, const std::string& from) {
    if (!o_.log) return;
    // The first word behind the header: the requester's serial in every request that has one.
    std::string serial;
    if (r.payload.size() >= 4) {
      const uint32_t word = static_cast<uint32_t>(r.payload[0]) | static_cast<uint32_t>(r.payload[1]) << 8 |
                            static_cast<uint32_t>(r.payload[2]) << 16 | static_cast<uint32_t>(r.payload[3]) << 24;
      serial = " serial=" + std::to_string(word);
    }
    if (r.messageType == 220) serial += " types=" + std::to_string(HistoryTypesAsked(r));
    if (r.messageType == 209 && r.payload.size() >= 4) serial += " word=" + std::to_string(r.payload[0]);
    // The remote scan's receive time-out word, as the server would use it.
    if (r.messageType == type::kRemoteScan && r.payload.size() >= 20) {
      serial += " remote-timeout=" + std::to_string(static_cast<uint32_t>(r.payload[16]) |
                                                    static_cast<uint32_t>(r.payload[17]) << 8 |
                                                    static_cast<uint32_t>(r.payload[18]) << 16 |
                                                    static_cast<uint32_t>(r.payload[19]) << 24);
    }
    std::printf("request %s type=%u id=%u flags=%u length=%zu from=%s%s\n", transport,
                r.messageType, r.requestId, r.flags, size, from.c_str(), serial.c_str());
    std::fflush(stdout);
  }

  void AnswerNtp(const Endpoint& e, std::span<const uint8_t> request, const sockaddr_storage& from,
                 socklen_t fromLength) {
    if (o_.log) {
      std::printf("request ntp length=%zu from=%s\n", request.size(), AddressText(from).c_str());
      std::fflush(stdout);
    }
    if (o_.silent) return;
    const uint64_t now = NowFiletime() + static_cast<uint64_t>(o_.identity.offset);
    if (auto reply = NtpAnswer(request, o_.ntpBehaviour, now)) {
      sendto(e.fd, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
  }

  void ReceiveDatagram(const Endpoint& e) {
    uint8_t buffer[kMaxPacket + 512];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(e.fd, buffer, sizeof buffer, MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0 || static_cast<size_t>(got) > sizeof buffer) return;
    std::span<const uint8_t> bytes(buffer, static_cast<size_t>(got));
    if (e.ntp) {
      AnswerNtp(e, bytes, from, fromLength);
      return;
    }
    Request r;
    if (!ParseRequest(bytes, r)) return;
    Log("udp", r, bytes.size(), AddressText(from));
    if (o_.silent) return;

    // Who answers, and from which socket.
    std::vector<std::pair<int, const Endpoint*>> answering;
    if (e.node >= 0) {
      answering.push_back({e.node, &e});
    } else {
      for (const Endpoint& n : endpoints_) {
        if (n.node >= 0 && !n.tcp && n.family == from.ss_family) answering.push_back({n.node, &n});
      }
      if (answering.empty()) answering.push_back({-1, &e});
    }
    uint64_t now = NowFiletime();
    std::vector<std::optional<std::vector<uint8_t>>> replies;
    for (auto& [node, endpoint] : answering) replies.push_back(Answer(r, Who(node), o_.behaviour, now));

    auto send = [&](size_t k) {
      if (!replies[k]) return;
      sendto(answering[k].second->fd, replies[k]->data(), replies[k]->size(), 0,
             reinterpret_cast<const sockaddr*>(&from), fromLength);
    };
    if (o_.interleave) {
      for (unsigned round = 0; round < o_.repeat; ++round) {
        for (size_t k = 0; k < answering.size(); ++k) send(k);
      }
    } else {
      for (size_t k = 0; k < answering.size(); ++k) {
        for (unsigned round = 0; round < o_.repeat; ++round) send(k);
      }
    }
  }

  void Accept(const Endpoint& e) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    int fd = accept4(e.fd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (o_.tcpClose || connections_.size() >= kMaxConnections) {
      close(fd);
      return;
    }
    Connection c;
    c.fd = fd;
    c.node = e.node;
    c.deadline = MonotonicSeconds() + kConnectionSeconds;
    c.from = AddressText(from);
    connections_.push_back(std::move(c));
  }

  // Reads what arrived; answers once the whole request is in. False closes the connection.
  bool Serve(Connection& c) {
    uint8_t buffer[kMaxPacket];
    ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    if (c.draining) return true;  // read and ignored
    c.bytes.insert(c.bytes.end(), buffer, buffer + got);
    if (c.bytes.size() < kHeaderSize) return true;
    size_t need = ExpectedRequestSize(c.bytes);
    if (need == 0) return false;
    if (c.bytes.size() < need) return true;
    std::span<const uint8_t> packet(c.bytes.data(), need);
    Request r;
    if (!ParseRequest(packet, r)) return false;
    Log("tcp", r, need, c.from);
    c.draining = true;
    if (o_.silent) return true;  // keeps the connection open until the client gives up
    if (r.messageType == kLogEchoType && !o_.behaviour.statusForType.count(kLogEchoType)) {
      // Start (1): the log streams until the client goes. Stop (0): nothing to answer.
      if (r.payload.size() >= 4 && r.payload[0] == 1) {
        StartStream(c, LogEchoStream(o_.behaviour.fetch.log));
        return true;
      }
      shutdown(c.fd, SHUT_WR);
      return true;
    }
    auto reply = Answer(r, Who(c.node), o_.behaviour, NowFiletime());
    if (!reply && r.messageType == type::kRemoteScan) {
      StartStream(c, RemoteScanStream(r, o_.behaviour, o_.scan, o_.identity, ScanMachines(), NowFiletime()));
      return true;
    }
    if (reply && !SendAll(c.fd, *reply)) return false;
    // The peer closes after its reply: the client reads until the end of the stream.
    shutdown(c.fd, SHUT_WR);
    return true;
  }

  std::vector<ScanMachine> ScanMachines() const {
    std::vector<ScanMachine> machines;
    for (size_t i = 0; i < o_.scan.machines.size(); ++i) {
      Identity who = o_.identity;
      who.name += "-" + std::to_string(i + 1);
      who.serial += static_cast<uint32_t>(i + 1);
      machines.push_back({who, o_.scan.machines[i]});
    }
    if (!machines.empty()) return machines;
    for (size_t i = 0; i < identities_.size(); ++i) machines.push_back({identities_[i], o_.nodes[i].address});
    return machines;
  }

  void StartStream(Connection& c, std::unique_ptr<ReplyStream> stream) {
    c.deadline = MonotonicSeconds() + stream->DeadlineSeconds();
    c.stream = std::move(stream);
    c.dueMs = MonotonicMs();
  }

  // Sends what the stream has due without blocking; false once the connection is to be closed.
  bool Pump(Connection& c) {
    for (;;) {
      if (c.dueMs > MonotonicMs()) return true;
      if (c.sentAt == c.piece.size()) {
        std::optional<StreamPiece> next = c.stream->Next();
        if (!next) {
          if (c.stream->EndsWithReset()) {
            linger reset{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return false;
          }
          c.stream.reset();
          shutdown(c.fd, SHUT_WR);
          return true;
        }
        c.piece = std::move(next->bytes);
        c.sentAt = 0;
        c.dueMs = MonotonicMs() + next->pauseMs;
        continue;
      }
      ssize_t n = send(c.fd, c.piece.data() + c.sentAt, c.piece.size() - c.sentAt, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      c.sentAt += static_cast<size_t>(n);
    }
  }

  static bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  Options o_;
  CannedRecords canned_;
  std::vector<Identity> identities_;
  std::vector<Endpoint> endpoints_;
  std::vector<Connection> connections_;
  int signalFd_ = -1;
  bool stopping_ = false;
};

}  // namespace
}  // namespace cwpeer

int main(int argc, char** argv) {
  cwpeer::Options options;
  std::string error = cwpeer::ParseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "cwpeer: %s\n%s", error.c_str(), cwpeer::UsageText());
    return 2;
  }
  if (options.help) {
    std::fputs(cwpeer::UsageText(), stdout);
    return 0;
  }
  if (options.syncStatus) return cwpeer::RunSyncStatus();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  cwpeer::Peer peer(std::move(options));
  return peer.Run();
}
