#pragma once
// CClientSocket: the socket of one directed CW2 conversation (or of one broadcast object), with
// the addresses and settings that go with it, and the two steps that prepare it.
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket.h"
#include "os/socket_address.h"

namespace cw {

// Where a TCP reply goes when it is not kept in memory (file-fetching commands).
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Takes the next bytes of the reply; a non-zero Win32 status ends the exchange with it.
  virtual uint32_t Write(const uint8_t* data, size_t size) = 0;
};

class CClientSocket {
 public:
  CClientSocket() = default;
  virtual ~CClientSocket() = default;
  CClientSocket(const CClientSocket&) = delete;
  CClientSocket& operator=(const CClientSocket&) = delete;

  void Close();

  os::Socket socket;
  ReplySink* sink = nullptr;  // not owned
  os::SocketAddress remote;
  os::SocketAddress local;
  uint16_t localPort = 0;
  os::SocketAddress connectAddress;
  os::SocketAddress receiveAddress;
  uint32_t receiveAddressLength = 0;
  bool isIPv6 = false;
  bool isTcp = false;
  bool broadcastEnabled = false;
  bool noDelay = false;
  uint32_t sendTimeout = 0;
  uint32_t receiveTimeout = 0;
  // How long a whole TCP reply may take; 0: four receive time-outs, enough for a record. Streams
  // that fetch files set their own.
  uint32_t streamDeadlineMs = 0;
  std::string hostName;
  std::string portText;

  // Option setters that remember what they applied; failures are the caller's to ignore.
  uint32_t ApplySendTimeout(uint32_t ms);
  uint32_t ApplyReceiveTimeout(uint32_t ms);
  uint32_t ApplyNoDelay();
  uint32_t ApplyBroadcast();
};

// Resolves `name` for a directed request (IPv4 preferred, `requiredFamily` 0 for any) and creates
// the socket for the first address that allows one. A UDP socket gets software receive
// time-stamps when the installed service has them switched on. Returns the look-up's status or
// the last socket error.
uint32_t OpenClientSocket(CClientSocket& s, const std::string& name, uint16_t port, bool tcp,
                          uint16_t requiredFamily);

// Binds the local end to `localAddress` (empty: any address of the socket's family) and
// `localPort` (0: any), then reads back the bound address and port.
uint32_t BindLocal(CClientSocket& s, const std::string& localAddress, uint16_t localPort);

// The configured source address for a remote family ("IPv6 Source Address" or "IPv4 Source
// Address"; empty means any).
const std::string& ConfiguredSourceAddress(bool ipv6);

}  // namespace cw
