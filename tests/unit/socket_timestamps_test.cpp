// Socket software time-stamps: what the probe finds on this system, that switching them on
// reports a real status, and (Linux) that a received datagram carries the system's stamp through
// the control-entry walker.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "os/clock.h"
#include "os/socket.h"

namespace {

TEST(SocketTimestamps, ProbeAndEnableAgree) {
  ASSERT_EQ(os::StartNetworking(), 0u);
  uint32_t bits = 0xFFFFFFFF;
  const uint32_t status = os::ProbeSocketTimestamping(bits);
  EXPECT_EQ(bits, os::SocketTimestampCapabilities());
  // Transmit time-stamping only ever comes with receive time-stamping.
  if (bits & os::kTimestampingTransmit) {
    EXPECT_TRUE(bits & os::kTimestampingReceive);
  }
#if !defined(_WIN32)
  // Linux accepts SO_TIMESTAMPING with software receive and transmit, and SO_TIMESTAMPNS (as
  // Python's setsockopt with the same options shows).
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(bits, os::kTimestampOption | os::kTimestampingReceive | os::kTimestampingTransmit);
#else
  if (bits == (os::kTimestampOption | os::kTimestampingReceive | os::kTimestampingTransmit)) {
    EXPECT_EQ(status, 0u);
  } else {
    EXPECT_NE(status, 0u) << "an option was refused: its error is the result";
  }
#endif

  os::Socket s;
  ASSERT_EQ(os::Socket::Create(os::kFamilyIPv4, false, s), 0u);
  const uint32_t enabled = s.EnableSocketTimestamps(true);
  if (bits == 0) {
    EXPECT_EQ(enabled, 50u) << "nothing offered: not supported, never success";
  } else {
    EXPECT_EQ(enabled, 0u);
  }
}

#if !defined(_WIN32)
TEST(SocketTimestamps, ReceivedDatagramCarriesTheSystemStamp) {
  os::Socket rx, tx;
  ASSERT_EQ(os::Socket::Create(os::kFamilyIPv4, false, rx), 0u);
  ASSERT_EQ(os::Socket::Create(os::kFamilyIPv4, false, tx), 0u);
  const std::array<uint8_t, 4> loopback = {127, 0, 0, 1};
  ASSERT_EQ(rx.Bind(os::SocketAddress::IPv4(loopback)), 0u);
  os::SocketAddress to;
  ASSERT_EQ(rx.LocalAddress(to), 0u);
  ASSERT_EQ(rx.SetReceiveTimeout(2000), 0u);

  for (bool on : {true, false}) {
    ASSERT_EQ(rx.EnableSocketTimestamps(on), 0u);
    // The kernel stamps with the precise clock; the ordinary time may trail it by a tick.
    const os::PreciseTimeFn now = os::PreciseTimeEntry();
    ASSERT_NE(now, nullptr);
    const uint64_t before = now();
    size_t sent = 0;
    ASSERT_EQ(tx.SendTo("ping", 4, to, sent), 0u);
    char buffer[16];
    size_t got = 0;
    os::SocketAddress from;
    uint32_t fromLength = 0;
    os::ReceiveTimestamp stamp;
    ASSERT_EQ(rx.ReceiveFrom(buffer, sizeof buffer, got, from, fromLength, &stamp), 0u);
    EXPECT_EQ(got, 4u);
    if (on) {
      ASSERT_EQ(stamp.kind, os::ReceiveTimestamp::Kind::FileTime);
      EXPECT_GE(stamp.value + 10000, before);  // within a millisecond of the clock's reading
      EXPECT_LE(stamp.value, now() + 10000);
    } else {
      EXPECT_EQ(stamp.kind, os::ReceiveTimestamp::Kind::None);
    }
  }
}
#endif

}  // namespace
