// The listener side of the socket seam against real loopback sockets: packet information,
// over-long datagrams, waiting on several sockets, dual-stack control and the share address.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/socket.h"

namespace {

using os::ArrivalKind;
using os::ReceivedDatagram;
using os::Socket;
using os::SocketAddress;

const uint8_t kLoopback4[4] = {127, 0, 0, 1};
const uint8_t kAny6[16] = {};

// A UDP socket of `family` bound to `at` (port 0: any), with its bound port in `port`.
Socket Bound(uint16_t family, const SocketAddress& at, uint16_t& port) {
  Socket s;
  EXPECT_EQ(Socket::Create(family, false, s), 0u);
  EXPECT_EQ(s.Bind(at), 0u);
  SocketAddress local;
  EXPECT_EQ(s.LocalAddress(local), 0u);
  port = local.port();
  return s;
}

// Each call makes its own sending socket of the destination's family. The fill byte lets a
// receiver tell datagrams apart.
void SendTo(const SocketAddress& to, size_t size, uint8_t fill = 0x5A) {
  Socket s;
  ASSERT_EQ(Socket::Create(to.family(), false, s), 0u);
  std::vector<uint8_t> bytes(size, fill);
  size_t sent = 0;
  ASSERT_EQ(s.SendTo(bytes.data(), bytes.size(), to, sent), 0u);
}

// Calling ready.at(0) throws if WaitReadable left the vector empty, so a missing result fails
// loudly rather than reading past the end.
bool ReadableWithin(Socket& s, uint32_t ms) {
  Socket* list[] = {&s};
  std::vector<bool> ready;
  EXPECT_EQ(os::WaitReadable(list, ms, ready), 0u);
  return ready.at(0);
}

TEST(SocketListening, MessageReportsSenderDestinationInterfaceAndKind) {
  uint16_t port = 0;
  Socket r = Bound(os::kFamilyIPv4, SocketAddress::IPv4(kLoopback4), port);
  // Packet information is switched on before anything arrives, so that ReceiveMessage can report
  // the destination address and the interface index.
  ASSERT_EQ(r.EnablePacketInfo(), 0u);
  SendTo(SocketAddress::IPv4(kLoopback4, port), 44);
  ASSERT_TRUE(ReadableWithin(r, 2000));
  uint8_t buffer[2048];
  ReceivedDatagram d;
  ASSERT_EQ(r.ReceiveMessage(buffer, sizeof buffer, d), 0u);
  EXPECT_EQ(d.received, 44u);
  EXPECT_FALSE(d.truncated);
  EXPECT_TRUE(d.from.isIPv4());
  EXPECT_EQ(d.from.ipv4()[0], 127);
  EXPECT_NE(d.from.port(), 0);
  ASSERT_TRUE(d.destination.isIPv4());
  EXPECT_TRUE(std::equal(d.destination.ipv4().begin(), d.destination.ipv4().end(), kLoopback4));
  EXPECT_NE(d.interfaceIndex, 0u);
  EXPECT_EQ(d.kind, ArrivalKind::Unicast);
}

TEST(SocketListening, OverLongDatagramIsReportedAndTheNextOneStillArrives) {
  uint16_t port = 0;
  Socket r = Bound(os::kFamilyIPv4, SocketAddress::IPv4(kLoopback4), port);
  // The 3000-byte datagram is larger than the 2048-byte buffer. ReceiveMessage returns 10040, sets
  // truncated and fills the buffer. The next read gets the whole 20-byte datagram of 0x22, so the
  // rest of the long datagram is not delivered.
  SendTo(SocketAddress::IPv4(kLoopback4, port), 3000, 0x11);
  SendTo(SocketAddress::IPv4(kLoopback4, port), 20, 0x22);
  uint8_t buffer[2048];
  ReceivedDatagram d;
  ASSERT_TRUE(ReadableWithin(r, 2000));
  EXPECT_EQ(r.ReceiveMessage(buffer, sizeof buffer, d), 10040u);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.received, sizeof buffer);
  ASSERT_TRUE(ReadableWithin(r, 2000));
  EXPECT_EQ(r.ReceiveMessage(buffer, sizeof buffer, d), 0u);
  EXPECT_EQ(d.received, 20u);
  EXPECT_EQ(buffer[0], 0x22);
}

TEST(SocketListening, WaitReadableTellsWhichSocketAndTimesOut) {
  uint16_t portA = 0, portB = 0;
  Socket a = Bound(os::kFamilyIPv4, SocketAddress::IPv4(kLoopback4), portA);
  Socket b = Bound(os::kFamilyIPv4, SocketAddress::IPv4(kLoopback4), portB);
  Socket closed;
  // A null entry and a never-created socket are skipped, but ready keeps one entry per slot. A
  // timeout with nothing readable returns 0 with every entry false.
  Socket* list[] = {&a, nullptr, &closed, &b};
  std::vector<bool> ready;
  EXPECT_EQ(os::WaitReadable(list, 50, ready), 0u);
  EXPECT_EQ(ready, std::vector<bool>(4, false));

  SendTo(SocketAddress::IPv4(kLoopback4, portB), 8);
  EXPECT_EQ(os::WaitReadable(list, 2000, ready), 0u);
  EXPECT_EQ(ready, (std::vector<bool>{false, false, false, true}));

  Socket* none[] = {nullptr, &closed};
  EXPECT_NE(os::WaitReadable(none, 10, ready), 0u);  // nothing to wait on is an error, not a sleep
}

TEST(SocketListening, IPv6OnlyKeepsIPv4DatagramsAway) {
  // The IPv6-only setting and address reuse must be applied before Bind. An IPv4 datagram to the
  // bound port arrives only when the socket is dual-stack. The shorter wait is used where nothing
  // is expected.
  for (bool only : {true, false}) {
    Socket s;
    ASSERT_EQ(Socket::Create(os::kFamilyIPv6, false, s), 0u);
    ASSERT_EQ(s.SetIPv6Only(only), 0u);
    ASSERT_EQ(s.SetReuseAddress(true), 0u);
    ASSERT_EQ(s.Bind(SocketAddress::IPv6(kAny6)), 0u);
    SocketAddress local;
    ASSERT_EQ(s.LocalAddress(local), 0u);
    SendTo(SocketAddress::IPv4(kLoopback4, local.port()), 12);
    EXPECT_EQ(ReadableWithin(s, only ? 300 : 2000), !only) << "v6only " << only;
  }
}

TEST(SocketListening, OptionsFollowTheSocketFamily) {
  // Each of the three options must succeed on sockets of both families.
  for (uint16_t family : {os::kFamilyIPv4, os::kFamilyIPv6}) {
    Socket s;
    ASSERT_EQ(Socket::Create(family, false, s), 0u);
    EXPECT_EQ(s.SetMulticastLoop(false), 0u) << family;
    EXPECT_EQ(s.EnablePacketInfo(), 0u) << family;
    EXPECT_EQ(s.SetReuseAddress(true), 0u) << family;
  }
}

TEST(SocketListening, ShareAddressIsOnLoopbackPort321) {
  SocketAddress a = os::LoopbackShareBindAddress();
  ASSERT_TRUE(a.isIPv4());
  EXPECT_EQ(a.ipv4()[0], 127);
  EXPECT_EQ(a.port(), 321);
}

#if !defined(_WIN32)
// Linux learns the arrival kind from the destination: a socket bound to the loopback network's
// broadcast address receives the channel's broadcasts as broadcasts.
TEST(SocketListening, BroadcastToTheLoopbackNetworkArrivesAsBroadcast) {
  const uint8_t broadcast[4] = {127, 255, 255, 255};
  Socket r;
  ASSERT_EQ(Socket::Create(os::kFamilyIPv4, false, r), 0u);
  // Address reuse is set before binding to the broadcast address. The sender needs SetBroadcast
  // before it may send to that address.
  ASSERT_EQ(r.SetReuseAddress(true), 0u);
  ASSERT_EQ(r.Bind(SocketAddress::IPv4(broadcast)), 0u);
  ASSERT_EQ(r.EnablePacketInfo(), 0u);
  SocketAddress local;
  ASSERT_EQ(r.LocalAddress(local), 0u);
  Socket s;
  ASSERT_EQ(Socket::Create(os::kFamilyIPv4, false, s), 0u);
  ASSERT_EQ(s.SetBroadcast(true), 0u);
  uint8_t byte = 1;
  size_t sent = 0;
  ASSERT_EQ(s.SendTo(&byte, 1, SocketAddress::IPv4(broadcast, local.port()), sent), 0u);
  ASSERT_TRUE(ReadableWithin(r, 2000));
  uint8_t buffer[16];
  ReceivedDatagram d;
  ASSERT_EQ(r.ReceiveMessage(buffer, sizeof buffer, d), 0u);
  EXPECT_EQ(d.kind, ArrivalKind::Broadcast);
}
#endif

}  // namespace
