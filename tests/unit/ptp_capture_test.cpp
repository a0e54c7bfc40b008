// The capture record and the host-order copy of PTP messages. The datagrams are built here from
// IEEE 1588's message layouts (network byte order), and the expected copies are written out as
// literal bytes, never derived from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "ptp/ptp_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 34-octet common header: majorSdoId 1, versionPTP 2, domain 24, flagField 0x0200,
// correctionField 0x12345, messageTypeSpecific AA BB CC DD, sourcePortIdentity
// 00 11 22 ff fe 33 44 55 port 1, sequenceId 0x0A0B, controlField 0, logMessageInterval -3.
Bytes Header(uint8_t type, uint16_t length) {
  return {static_cast<uint8_t>(0x10 | type), 0x02, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
          24, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0xAA, 0xBB, 0xCC, 0xDD,
          0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55, 0x00, 0x01, 0x0A, 0x0B, 0x00, 0xFD};
}

void Append(Bytes& b, std::initializer_list<uint8_t> more) { b.insert(b.end(), more); }

// Timestamp seconds 0x123456789ABC, nanoseconds 0x11223344, as sent.
const std::initializer_list<uint8_t> kWireTimestamp = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0x22, 0x33, 0x44};
// ...and as the copy keeps it: u32 low part, u16 high part, u32 nanoseconds.
const std::initializer_list<uint8_t> kHostTimestamp = {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11};

struct Patch {
  size_t at;
  Bytes bytes;
};

// The expected 2048-byte copy: the datagram as sent with the listed bytes replaced.
Bytes Expected(const Bytes& datagram, std::initializer_list<Patch> patches) {
  Bytes out(cw::kPtpMessageCapacity, 0);
  std::copy(datagram.begin(), datagram.end(), out.begin());
  for (const Patch& p : patches) std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(p.at));
  return out;
}


Bytes Copy(const Bytes& datagram) {
  Bytes out(cw::kPtpMessageCapacity, 0x77);  // stale bytes that must not survive
  cw::ConvertPtpToHostOrder(datagram, out);
  return out;
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
  auto m = std::mismatch(got.begin(), got.end(), want.begin());
  if (m.first == got.end()) return "";
  return "first difference at offset " + std::to_string(m.first - got.begin());
}

#define EXPECT_COPY(datagram, ...)                                   \
  do {                                                               \
    const Bytes want = Expected(datagram, __VA_ARGS__);              \
    const Bytes got = Copy(datagram);                                \
    EXPECT_TRUE(got == want) << FirstDifference(got, want);          \
  } while (0)

TEST(PtpHostOrder, TimedMessagesGetTheirTimestampsAndPortsConverted) {
  Bytes sync = Header(0x0, 44);
  Append(sync, kWireTimestamp);
  EXPECT_COPY(sync, {{2, {44, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0, 0}}, {28, {0x01, 0x00}},
                     {30, {0x0B, 0x0A}}, {34, kHostTimestamp}});

  Bytes followUp = Header(0x8, 44);
  Append(followUp, kWireTimestamp);
  EXPECT_COPY(followUp, {{2, {44, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0, 0}},
                         {28, {0x01, 0x00}}, {30, {0x0B, 0x0A}}, {34, kHostTimestamp}});

  // Delay_Resp: receiveTimestamp, then requestingPortIdentity (port 0x0102 at 52).
  Bytes delayResp = Header(0x9, 54);
  Append(delayResp, kWireTimestamp);
  Append(delayResp, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x01, 0x02});
  EXPECT_COPY(delayResp, {{2, {54, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0, 0}},
                          {28, {0x01, 0x00}}, {30, {0x0B, 0x0A}}, {34, kHostTimestamp}, {52, {0x02, 0x01}}});
}

TEST(PtpHostOrder, AnnounceConvertsUtcOffsetVarianceAndStepsRemoved) {
  Bytes announce = Header(0xB, 64);
  Append(announce, kWireTimestamp);
  // currentUtcOffset 37, reserved, priority1 128, clockClass 248, accuracy 0xFE, variance 0x4E5D,
  // priority2 127, grandmasterIdentity, stepsRemoved 3, timeSource 0xA0.
  Append(announce, {0x00, 0x25, 0x00, 0x80, 0xF8, 0xFE, 0x4E, 0x5D, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x03, 0xA0});
  EXPECT_COPY(announce, {{2, {64, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0, 0}},
                         {28, {0x01, 0x00}}, {30, {0x0B, 0x0A}}, {34, kHostTimestamp}, {44, {0x25, 0x00}},
                         {50, {0x5D, 0x4E}}, {61, {0x03, 0x00}}});
}

TEST(PtpHostOrder, ManagementGetAndErrorStatusWithDisplayData) {
  // GET of managementId 0x2000 to port 0x0102; the action octet's reserved nibble (0x30) goes.
  Bytes get = Header(0xD, 56);
  Append(get, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x01, 0x02, 8, 7, 0x30, 0x00,
               0x00, 0x01, 0x00, 0x02, 0x20, 0x00});
  EXPECT_COPY(get, {{2, {56, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0}}, {28, {0x01, 0x00}},
                    {30, {0x0B, 0x0A}}, {42, {0x02, 0x01}}, {46, {0x00}}, {48, {0x01, 0x00, 0x02, 0x00}},
                    {52, {0x00, 0x20}}});

  // MANAGEMENT_ERROR_STATUS (tlvType 2), lengthField 14: error 0x0002, managementId 0x2004,
  // four reserved octets, displayData "hello".
  Bytes error = Header(0xD, 66);
  Append(error, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x01, 0x02, 8, 7, 0x02, 0x00,
                 0x00, 0x02, 0x00, 0x0E, 0x00, 0x02, 0x20, 0x04, 0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'});
  EXPECT_COPY(error, {{2, {66, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0}}, {28, {0x01, 0x00}},
                      {30, {0x0B, 0x0A}}, {42, {0x02, 0x01}}, {48, {0x02, 0x00, 0x0E, 0x00}},
                      {52, {0x02, 0x00, 0x04, 0x20}}});

  // lengthField 8: no displayData, so whatever follows the reserved octets is not kept.
  Bytes shortError = error;
  shortError[51] = 8;
  Bytes want = Expected(shortError, {{2, {66, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0}},
                                     {28, {0x01, 0x00}}, {30, {0x0B, 0x0A}}, {42, {0x02, 0x01}},
                                     {48, {0x02, 0x00, 0x08, 0x00}}, {52, {0x02, 0x00, 0x04, 0x20}},
                                     {60, {0, 0, 0, 0, 0, 0}}});
  EXPECT_EQ(Copy(shortError), want);
}

TEST(PtpHostOrder, SignalingKeepsOnlyTheCommonHeaderConversion) {
  Bytes signaling = Header(0xC, 44);
  Append(signaling, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x01, 0x02});
  EXPECT_COPY(signaling, {{2, {44, 0}}, {8, {0x45, 0x23, 0x01, 0, 0, 0, 0, 0}}, {16, {0, 0, 0}},
                          {28, {0x01, 0x00}}, {30, {0x0B, 0x0A}}});
}

TEST(PtpHostOrder, NothingPastTheDatagramIsKept) {
  // 20 bytes of a Sync: the header fields that fit are converted, everything after is zero.
  const Bytes sync = Header(0x0, 44);
  const Bytes twenty(sync.begin(), sync.begin() + 20);
  Bytes want(cw::kPtpMessageCapacity, 0);
  const Bytes head = {0x10, 0x02, 44, 0, 24, 0, 0x02, 0x00, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(head.begin(), head.end(), want.begin());
  Bytes out(cw::kPtpMessageCapacity, 0x77);
  EXPECT_EQ(cw::ConvertPtpToHostOrder(twenty, out), 20u);
  EXPECT_EQ(out, want);

  // A 60-byte Management claiming a 1987-byte TLV (and one claiming 0xFFFF): the claimed length
  // is kept (capped), but nothing beyond the 60 bytes received.
  for (uint16_t claimed : {uint16_t{1987}, uint16_t{0xFFFF}}) {
    Bytes management = Header(0xD, 60);
    Append(management, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x01, 0x02, 8, 7, 0x01, 0x00, 0x00, 0x01,
                        static_cast<uint8_t>(claimed >> 8), static_cast<uint8_t>(claimed), 0x20, 0x00, 'a', 'b',
                        'c', 'd', 'e', 'f'});
    ASSERT_EQ(management.size(), 60u);
    const Bytes got = Copy(management);
    EXPECT_EQ(got[50], 0xC3);  // 1987 = 0x07C3
    EXPECT_EQ(got[51], 0x07);
    EXPECT_EQ(std::string(got.begin() + 54, got.begin() + 60), "abcdef");
    EXPECT_TRUE(std::all_of(got.begin() + 60, got.end(), [](uint8_t b) { return b == 0; })) << claimed;
  }

  // A timestamp cut short by the datagram's end is not half converted.
  Bytes cut = Header(0x0, 44);
  Append(cut, {0x12, 0x34, 0x56});
  const Bytes got = Copy(cut);
  EXPECT_TRUE(std::all_of(got.begin() + 34, got.end(), [](uint8_t b) { return b == 0; }));

  // More than 2048 bytes: only the first 2048 are copied.
  Bytes longOne = Header(0xC, 44);
  longOne.resize(3000, 0x5A);
  Bytes area(cw::kPtpMessageCapacity, 0);
  EXPECT_EQ(cw::ConvertPtpToHostOrder(longOne, area), cw::kPtpMessageCapacity);
  EXPECT_EQ(area.back(), 0x5A);
}

os::SocketAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0) {
  const uint8_t bytes[4] = {a, b, c, d};
  return os::SocketAddress::IPv4(bytes, port);
}

TEST(PtpCaptureRecord, FillsTheWireLayout) {
  Bytes sync = Header(0x0, 44);
  Append(sync, kWireTimestamp);
  cw::PtpArrival arrival;
  arrival.datagram.from = V4(10, 1, 2, 3, 319);
  arrival.datagram.destination = V4(224, 0, 1, 129);
  arrival.datagram.interfaceIndex = 7;
  arrival.datagram.kind = os::ArrivalKind::Multicast;
  arrival.localPort = 319;
  arrival.processId = 0x01020304;
  arrival.receiveTime = 0x1122334455667788ull;
  cw::PtpCaptureRecord r;
  r.bytes.fill(0x77);
  cw::FillPtpCapture(arrival, sync, r);
  const Bytes header(r.bytes.begin(), r.bytes.begin() + 80);
  const Bytes want = {0x03, 0x05, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                      // sender: family 2, port 319 in network order, 10.1.2.3, zero to 28 bytes
                      0x02, 0x00, 0x01, 0x3F, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x07, 0, 0, 0,
                      // local: family 2, port 319, 224.0.1.129
                      0x02, 0x00, 0x01, 0x3F, 224, 0, 1, 129, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x23, 0x00, 44, 0x00};
  EXPECT_EQ(header, want);
  EXPECT_EQ(r.arrival(), cw::kPtpArrivalMulticast);
  EXPECT_TRUE(r.eventPort());
  EXPECT_EQ(r.sequenceId(), 0x0A0B);
  EXPECT_EQ(r.sourcePort(), 1);
  EXPECT_EQ(r.domain(), 24);
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 80 + 44, r.bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(r.wireSize(), 124u);
}

// A unicast Sync record from another listener, as the channel carries it.
Bytes ForwardedBytes(uint32_t pid, uint8_t flags = 0xA1) {
  Bytes sync = Header(0x0, 44);
  Append(sync, kWireTimestamp);
  cw::PtpArrival arrival;
  arrival.datagram.from = V4(10, 1, 2, 3, 319);
  arrival.localPort = 319;
  arrival.processId = pid;
  cw::PtpCaptureRecord r;
  cw::FillPtpCapture(arrival, sync, r);
  Bytes wire(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(r.wireSize()));
  wire[76] = flags;
  return wire;
}

TEST(PtpCaptureRecord, LoopbackRecordsAreAcceptedOnlyWhenWhole) {
  using V = cw::ForwardVerdict;
  const os::SocketAddress loopback = V4(127, 0, 0, 1, 40000);
  const uint32_t self = 4242;
  struct Case {
    const char* what;
    Bytes bytes;
    os::SocketAddress sender;
    V verdict;
  };
  Bytes lengthBeyond = ForwardedBytes(7);
  lengthBeyond[78] = 60;  // claims 60 bytes, 44 arrived
  Bytes overCapacity = ForwardedBytes(7);
  overCapacity[78] = 0x01;
  overCapacity[79] = 0x08;  // 2049
  Bytes badMark = ForwardedBytes(7);
  badMark[0] = 0x04;
  Bytes shortOne = ForwardedBytes(7);
  shortOne.resize(113);
  const uint8_t v6loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::vector<Case> cases = {
      {"other listener", ForwardedBytes(7), loopback, V::kAccepted},
      {"from ::1", ForwardedBytes(7), os::SocketAddress::IPv6(v6loop, 40000), V::kAccepted},
      {"own pid", ForwardedBytes(self), loopback, V::kOwnRecord},
      {"multicast flag", ForwardedBytes(7, 0xA3), loopback, V::kNotUnicast},
      {"broadcast flag", ForwardedBytes(7, 0x82), loopback, V::kNotUnicast},
      {"length beyond received", lengthBeyond, loopback, V::kLengthBeyondData},
      {"length over 2048", overCapacity, loopback, V::kLengthBeyondData},
      {"short", shortOne, loopback, V::kShort},
      {"too long", Bytes(2129, 0), loopback, V::kTooLong},
      {"not a record", badMark, loopback, V::kNotARecord},
      {"non-loopback sender", ForwardedBytes(7), V4(10, 0, 0, 9, 321), V::kNotLoopback},
  };
  for (const Case& c : cases) {
    cw::PtpCaptureRecord r;
    r.bytes.fill(0x55);
    EXPECT_EQ(cw::AcceptForwardedRecord(c.bytes, c.sender, self, r), c.verdict) << c.what;
    if (c.verdict == V::kAccepted) {
      EXPECT_TRUE(r.forwarded()) << c.what;
      EXPECT_EQ(r.sequenceId(), 0x0A0B) << c.what;
    } else {
      EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](uint8_t b) { return b == 0; })) << c.what;
    }
  }

  // Bytes sent after the packet's own length are not taken into the record.
  Bytes trailing = ForwardedBytes(7);
  trailing.resize(trailing.size() + 30, 0xEE);
  cw::PtpCaptureRecord r;
  ASSERT_EQ(cw::AcceptForwardedRecord(trailing, loopback, self, r), V::kAccepted);
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 80 + 44, r.bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(PtpCaptureRecord, ReceiveTimeFromTheSystemStamp) {
  using Kind = os::ReceiveTimestamp::Kind;
  const uint64_t now = 133000000000000000ull;
  struct Case {
    const char* what;
    os::ReceiveTimestamp stamp;
    uint64_t counterNow, frequency;
    int64_t callCost;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"none", {Kind::None, 0}, 0, 0, 0, now},
      {"file time", {Kind::FileTime, now - 1234}, 0, 0, 0, now - 1234},
      {"file time after now", {Kind::FileTime, now + 1}, 0, 0, 0, now},
      {"zero", {Kind::Counter, 0}, 5000, 10000000, 0, now},
      {"counter in hns", {Kind::Counter, 4000}, 5000, 10000000, 3, now - 1003},
      {"counter in ns", {Kind::Counter, 1000000}, 1500000, 1000000000, 200, now - 5002},
      {"counter after the read", {Kind::Counter, 6000}, 5000, 10000000, 0, now},
      {"no frequency", {Kind::Counter, 4000}, 5000, 0, 0, now},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw::PtpReceiveTime(now, c.counterNow, c.stamp, c.frequency, c.callCost), c.expected) << c.what;
  }
}

}  // namespace
