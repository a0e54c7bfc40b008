#pragma once
// UDP and TCP sockets for the CW2 client. Windows: Winsock 2. Linux: BSD sockets.
//
// Every call returns a Winsock status (0 = success; the Linux side maps errno through
// os::StatusFromErrno(err, true)) and leaves it as the thread's last status. Contract both sides
// keep, so that callers, texts and exit codes agree:
// - a receive that runs into the receive time-out gives 10060;
// - a datagram larger than the buffer gives 10040 with the buffer filled (what Winsock does;
//   Linux detects it with MSG_TRUNC);
// - sending on a TCP connection the peer has reset gives 10054 and never raises a signal;
// - a connect that runs into its own limit gives 10060 (the send time-out does not limit it);
// - a time-out of 0 is taken as 1 ms: no socket of this program waits for ever;
// - ICMP port-unreachable never turns into an error on a UDP socket (Windows: SIO_UDP_CONNRESET
//   with FALSE, see DisableConnectionResetReports; Linux reports none on an unconnected socket).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "os/socket_address.h"

namespace os {

// Winsock start-up (WSAStartup 2.2) once per process, with the socket time-stamp probe below.
uint32_t StartNetworking();

// Which software time-stamps this system's sockets accept (bits of a u32; 0 when none):
inline constexpr uint32_t kTimestampOption = 0x01;       // Linux SO_TIMESTAMPNS, Windows 0x3009
inline constexpr uint32_t kTimestampingReceive = 0x10;   // SO_TIMESTAMPING / SIO_TIMESTAMPING receive
inline constexpr uint32_t kTimestampingTransmit = 0x20;  // the same for transmit (with receive)

// Tries the time-stamp options on a fresh IPv4 UDP socket; `capabilities` receives the bits that
// were accepted. Returns the last error seen (0 when every option was accepted).
uint32_t ProbeSocketTimestamping(uint32_t& capabilities);
// The probe's bits for this process, probed once on first use (networking start-up asks first).
uint32_t SocketTimestampCapabilities();

// A receive time-stamp taken by the system as the datagram arrived.
struct ReceiveTimestamp {
  enum class Kind : uint8_t {
    None,      // no time-stamp came with the datagram
    FileTime,  // wall-clock time already (Linux SO_TIMESTAMPNS), FILETIME units
    Counter,   // a performance-counter value (Windows: the SOL_SOCKET control entry 0x300A)
  };
  Kind kind = Kind::None;
  uint64_t value = 0;
};

// How a datagram reached this host, from the receive's own report (Windows MSG_BCAST/MSG_MCAST)
// or from its destination address (Linux: 224/4 and ff00::/8 multicast; 255.255.255.255 or an
// interface's broadcast address broadcast).
enum class ArrivalKind : uint8_t { Unicast = 1, Broadcast = 2, Multicast = 3 };

// One datagram received with its control data (Socket::ReceiveMessage).
struct ReceivedDatagram {
  size_t received = 0;         // bytes placed in the buffer
  bool truncated = false;      // the datagram was longer than the buffer (status 10040)
  SocketAddress from;          // the sender
  SocketAddress destination;   // family and address the datagram was sent to (port 0); empty
                               // without packet information
  uint32_t interfaceIndex = 0; // the receiving interface; 0 without packet information
  ArrivalKind kind = ArrivalKind::Unicast;
  ReceiveTimestamp stamp;
};

class Socket;
// Waits up to `ms` for any of `sockets` (null or closed entries are skipped) to become readable;
// `ready[i]` tells for sockets[i]. A time-out, and on Linux an interrupting signal, is status 0
// with nothing ready, so a caller's loop gets to look at its stop conditions. Windows `select`
// (at most 64 sockets, else 10022), Linux `poll`.
uint32_t WaitReadable(std::span<Socket* const> sockets, uint32_t ms, std::vector<bool>& ready);

// Where listeners on this machine share datagrams with each other: Windows 127.0.0.1:321; Linux
// 127.255.255.255:321, since a Linux socket bound to 127.0.0.1 never receives the broadcasts the
// channel is made of.
SocketAddress LoopbackShareBindAddress();

class Socket {
 public:
  Socket();
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A datagram (UDP) or stream (TCP) socket of family kFamilyIPv4 or kFamilyIPv6.
  static uint32_t Create(uint16_t family, bool tcp, Socket& out);
  bool IsOpen() const;
  void Close();

  uint32_t Bind(const SocketAddress& local);
  uint32_t LocalAddress(SocketAddress& out) const;

  // SO_SNDTIMEO / SO_RCVTIMEO in milliseconds (0 is taken as 1 ms, never as "wait for ever").
  uint32_t SetSendTimeout(uint32_t ms);
  uint32_t SetReceiveTimeout(uint32_t ms);
  uint32_t SetNoDelay(bool on);     // TCP_NODELAY
  uint32_t SetBroadcast(bool on);   // SO_BROADCAST
  // IPV6_V6ONLY: off lets an IPv6 socket take IPv4 too. Windows' default is on; Linux's is off
  // (dual stack), where an IPv6 socket bound to [::] would also get IPv4 broadcasts.
  uint32_t SetIPv6Only(bool on);
  // IP_MULTICAST_TTL or IPV6_MULTICAST_HOPS, by the socket's family; a dual-stack IPv6 socket
  // (IPV6_V6ONLY off) gets both, so its IPv4 multicasts carry the same limit.
  uint32_t SetMulticastHops(uint32_t hops);
  // Multicasts leave through the interface that holds `local` (a bound source address):
  // IP_MULTICAST_IF with that address, IPV6_MULTICAST_IF with its interface index.
  uint32_t SelectMulticastInterface(const SocketAddress& local);
  // Windows: SIO_UDP_CONNRESET with FALSE, so that an ICMP port-unreachable from an earlier send
  // does not fail the next receive. Linux: nothing to switch (0).
  uint32_t DisableConnectionResetReports();
  // Software receive time-stamps on (`receive`) or off. Linux: SO_TIMESTAMPNS. Windows:
  // SIO_TIMESTAMPING where the probe found it, then the 0x3009 option where the probe found that
  // (the time-stamp arrives as control entry 0x300A). A failure is returned, never hidden.
  uint32_t EnableSocketTimestamps(bool receive);

  // Connects within `limitMs` (0 is taken as 1 ms), whatever the send time-out; the socket is a
  // blocking one again afterwards.
  uint32_t Connect(const SocketAddress& remote, uint32_t limitMs);
  // A listening TCP socket and the connections it accepts (for local counterparts in tests).
  uint32_t Listen(int backlog);
  uint32_t Accept(Socket& out);
  uint32_t SendTo(const void* data, size_t size, const SocketAddress& to, size_t& sent);
  uint32_t Send(const void* data, size_t size, size_t& sent);

  // One datagram: its bytes, its sender, the sender length the system reported, and (with
  // `stamp`) the system's receive time-stamp when one came with it.
  uint32_t ReceiveFrom(void* buffer, size_t capacity, size_t& received, SocketAddress& from,
                       uint32_t& fromLength, ReceiveTimestamp* stamp = nullptr);
  // Stream bytes; received = 0 with status 0 means the peer closed the connection.
  uint32_t Receive(void* buffer, size_t capacity, size_t& received);

  // SO_ERROR: the error pending on the socket (0 when none).
  uint32_t PendingError() const;

  // Listener sockets (see socket_listening.cpp on each side).
  uint32_t SetReuseAddress(bool on);  // SO_REUSEADDR
  // IP_MULTICAST_LOOP / IPV6_MULTICAST_LOOP, by the socket's family.
  uint32_t SetMulticastLoop(bool on);
  // IP_PKTINFO / IPV6_RECVPKTINFO (Windows IPV6_PKTINFO): ReceiveMessage then reports the
  // destination address and the receiving interface.
  uint32_t EnablePacketInfo();
  // Membership of a multicast group on one interface (by index). Windows: IPv4 names the
  // interface by its index in the 0.0.0.0/8 form; Linux: ip_mreqn's index; IPv6 both sides
  // IPV6_JOIN_GROUP / IPV6_LEAVE_GROUP with the index.
  uint32_t JoinGroup(const SocketAddress& group, uint32_t interfaceIndex);
  uint32_t LeaveGroup(const SocketAddress& group, uint32_t interfaceIndex);
  // One datagram with its control data: sender, destination, interface, arrival kind and the
  // receive time-stamp (when enabled). A datagram longer than `capacity` gives 10040 with the
  // buffer filled and `out.truncated` set, as ReceiveFrom does.
  uint32_t ReceiveMessage(void* buffer, size_t capacity, ReceivedDatagram& out);

  friend uint32_t WaitReadable(std::span<Socket* const> sockets, uint32_t ms, std::vector<bool>& ready);

 private:
  intptr_t handle_;
};

}  // namespace os
