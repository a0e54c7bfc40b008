/*
 * Prepares a CClientSocket for one conversation. OpenClientSocket resets the object's description
 * of the target, resolves it and opens a socket for the first candidate address that allows one.
 * BindLocal then binds the local end and records the port actually bound. It depends on the isIPv6
 * flag that OpenClientSocket set, so the two must be called in that order. The Apply setters keep
 * each remembered field in step with what the socket actually accepted.
 */
#include "cw2/client_socket.h"

#include <vector>

#include "common/installed_settings.h"
#include "common/win_status.h"
#include "cw2/targets.h"
#include "os/status.h"

namespace cw {

void CClientSocket::Close() {
  socket.Close();
  // The sink is not owned, so only the pointer is cleared.
  sink = nullptr;
}

uint32_t CClientSocket::ApplySendTimeout(uint32_t ms) {
  uint32_t st = socket.SetSendTimeout(ms);
  // Updated only on success, so sendTimeout holds the last value that really took effect.
  if (st == 0) sendTimeout = ms;
  return st;
}

uint32_t CClientSocket::ApplyReceiveTimeout(uint32_t ms) {
  uint32_t st = socket.SetReceiveTimeout(ms);
  if (st == 0) receiveTimeout = ms;
  return st;
}

uint32_t CClientSocket::ApplyNoDelay() {
  uint32_t st = socket.SetNoDelay(true);
  // Reflects the outcome: a failure leaves noDelay false.
  noDelay = st == 0;
  return st;
}

uint32_t CClientSocket::ApplyBroadcast() {
  uint32_t st = socket.SetBroadcast(true);
  broadcastEnabled = st == 0;
  return st;
}

uint32_t OpenClientSocket(CClientSocket& s, const std::string& name, uint16_t port, bool tcp,
                          uint16_t requiredFamily) {
  // Every field that describes a previous target is reset before resolving, so a failure leaves no
  // stale socket or address behind.
  s.socket.Close();
  s.hostName = name;
  s.portText = std::to_string(port);
  s.isTcp = tcp;
  s.isIPv6 = false;
  s.remote = {};
  std::vector<os::SocketAddress> candidates;
  if (uint32_t st = ResolveForDirectedRequest(name, port, tcp, requiredFamily, candidates)) {
    os::SetLastStatus(st);
    return st;
  }
  // With no candidates the loop never runs and this value is returned. Otherwise st ends as the
  // last creation error.
  uint32_t st = status::kWsaHostNotFound;
  for (const os::SocketAddress& a : candidates) {
    st = os::Socket::Create(a.family(), tcp, s.socket);
    if (st == 0) {
      s.remote = a;
      s.isIPv6 = a.isIPv6();
      break;
    }
  }
  if (!s.socket.IsOpen()) return st;
  // Only UDP sockets get software receive time-stamps.
  if (!tcp && Installed().softwareTimestampsEnabled) s.socket.EnableSocketTimestamps(true);
  // Only TCP uses connectAddress. UDP sends each datagram to remote.
  if (tcp) s.connectAddress = s.remote;
  os::SetLastStatus(0);
  return 0;
}

uint32_t BindLocal(CClientSocket& s, const std::string& localAddress, uint16_t localPort) {
  os::SocketAddress local;
  if (localAddress.empty()) {
    uint8_t any6[16] = {};
    uint8_t any4[4] = {};
    // The family chosen in OpenClientSocket decides which zero address is used.
    local = s.isIPv6 ? os::SocketAddress::IPv6(any6) : os::SocketAddress::IPv4(any4);
  } else {
    local = ResolveAddress(localAddress);
    // For example, "::1" on an IPv4 socket gives kWsaAfNoSupport, while an unresolvable text gives
    // kWsaAddrNotAvail.
    uint32_t st = local.empty()                  ? status::kWsaAddrNotAvail
                  : local.isIPv6() != s.isIPv6 ? status::kWsaAfNoSupport
                                               : 0;
    if (st) {
      os::SetLastStatus(st);
      return st;
    }
  }
  local.setPort(localPort);
  if (uint32_t st = s.socket.Bind(local)) return st;
  // The address is read back because a port of 0 lets the system choose, and localPort then
  // records the chosen port.
  if (uint32_t st = s.socket.LocalAddress(s.local)) return st;
  s.localPort = s.local.port();
  return 0;
}

const std::string& ConfiguredSourceAddress(bool ipv6) {
  return ipv6 ? Installed().ipv6SourceAddress : Installed().ipv4SourceAddress;
}

}  // namespace cw
