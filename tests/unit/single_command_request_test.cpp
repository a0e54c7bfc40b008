// Request payloads of single commands, written from the command table's byte layouts.
#include "commands/single_command_request.h"

#include <gtest/gtest.h>

#include "common/byte_io.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The four bytes of this serial all differ, so the expected payloads show it little-endian as D4
// C3 B2 A1.
constexpr uint32_t kSerial = 0xA1B2C3D4;

// Each pair is a command type and the exact payload DirectedPayload must build for it with an
// empty parameter. Most types carry nothing, type 1 carries the serial alone, and types 6 and 200
// carry the serial followed by the bytes 01 05 00 00.
TEST(SingleCommandRequest, PayloadsOfTheCommandTable) {
  const Bytes none;
  const Bytes serial = {0xD4, 0xC3, 0xB2, 0xA1};
  const Bytes serialAnd501 = {0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x05, 0x00, 0x00};
  const std::pair<uint8_t, Bytes> cases[] = {
      {0, none},   {1, serial},   {2, none},   {4, none},  {7, none},   {10, none},
      {11, none},  {12, none},    {13, none},  {14, none}, {6, serialAnd501},
      {80, none},  {81, none},    {82, none},  {83, none}, {151, none}, {202, none},
      {200, serialAnd501},
  };
  for (const auto& [type, want] : cases) {
    const cw::CommandPayload p = cw::DirectedPayload(type, "", kSerial);
    // Printing through int{type} shows a failing type as a number instead of as a uint8_t
    // character.
    EXPECT_EQ(p.status, 0u) << int{type};
    EXPECT_EQ(p.payload, want) << int{type};
  }
}

// Each case gives either the mode and limit words expected in the payload (status 0) or the
// refusal text (status 87). Keywords match regardless of case. never gives mode 1, always gives 2
// and auto gives 0. limit= gives mode 100 with its number as the limit.
TEST(SingleCommandRequest, SetSlewParameters) {
  struct Case {
    const char* parameter;
    uint32_t status;
    uint32_t mode, limit;
    // The limit number follows C prefixes, so "0x10" reads as 16 and "010" as 8. Values outside
    // 1..3600000, negative values, overflowing values and an empty number get the limits refusal.
    // Trailing text such as "5ms" gets the parameter refusal instead.
    const char* refusal;
  } cases[] = {
      {"never", 0, 1, 0, ""},
      {"ALWAYS", 0, 2, 0, ""},
      {"Auto", 0, 0, 0, ""},
      {"limit=1", 0, 100, 1, ""},
      {"LIMIT=3600000", 0, 100, 3600000, ""},
      {"limit=0x10", 0, 100, 16, ""},
      {"limit=010", 0, 100, 8, ""},
      {"limit=0", 87, 0, 0, "The Set Slew command limits are 1 through 3600000 milliseconds\n"},
      {"limit=3600001", 87, 0, 0, "The Set Slew command limits are 1 through 3600000 milliseconds\n"},
      {"limit=99999999999999999999999", 87, 0, 0,
       "The Set Slew command limits are 1 through 3600000 milliseconds\n"},
      {"", 87, 0, 0,
       "The Set Slew command requires a parameter of :never, :always, :auto, or :limit=xx\n"},
      {"limit=", 87, 0, 0, "The Set Slew command limits are 1 through 3600000 milliseconds\n"},
      {"limit=5ms", 87, 0, 0,
       "The Set Slew command requires a parameter of :never, :always, :auto, or :limit=xx\n"},
      {"limit=-5", 87, 0, 0, "The Set Slew command limits are 1 through 3600000 milliseconds\n"},
      {"sometimes", 87, 0, 0,
       "The Set Slew command requires a parameter of :never, :always, :auto, or :limit=xx\n"},
  };
  for (const Case& c : cases) {
    const cw::CommandPayload p = cw::DirectedPayload(150, c.parameter, kSerial);
    EXPECT_EQ(p.status, c.status) << c.parameter;
    EXPECT_EQ(p.refusal, c.refusal) << c.parameter;
    // The payload is checked only on success, against two u32 words (mode, then limit) built with
    // ByteWriter.
    if (c.status == 0) {
      cw::ByteWriter w;
      w.u32(c.mode).u32(c.limit);
      EXPECT_EQ(p.payload, w.buffer()) << c.parameter;
    }
  }
}

// The message payload is always 504 bytes: the u32 word 0x000103E8 at offset 0, then the text and
// a terminating zero byte. An empty message is refused with status 87.
TEST(SingleCommandRequest, MessageBlock) {
  const cw::CommandPayload p = cw::DirectedPayload(102, "hello", kSerial);
  ASSERT_EQ(p.payload.size(), 504u);
  EXPECT_EQ(cw::ByteReader(p.payload).u32(0), 0x000103E8u);
  EXPECT_EQ(std::string(p.payload.begin() + 4, p.payload.begin() + 10), std::string("hello\0", 6));

  // 600 characters do not fit: 4 + 499 + 1 = 504, so the text is cut to 499 characters and the
  // last byte stays the terminator.
  const cw::CommandPayload longText = cw::DirectedPayload(102, std::string(600, 'x'), kSerial);
  ASSERT_EQ(longText.payload.size(), 504u);
  EXPECT_EQ(std::string(longText.payload.begin() + 4, longText.payload.end() - 1),
            std::string(499, 'x'));
  EXPECT_EQ(longText.payload.back(), 0);

  const cw::CommandPayload empty = cw::DirectedPayload(102, "", kSerial);
  EXPECT_EQ(empty.status, 87u);
  EXPECT_EQ(empty.refusal,
            "The Message command requires a message. Please use cmd=message:\"message text\"\n");
}

// A broadcast query packet holds the first argument as a little-endian u32, then the command type
// and the packet length as u16 words, then the serial. A zero type gives the bare 12-byte header.
TEST(SingleCommandRequest, BroadcastPackets) {
  const Bytes noop = cw::BroadcastQueryPacket(0x11223344, 0, kSerial);
  EXPECT_EQ(noop, (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0, 12, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
  // Query Timezone carries the serial alone when broadcast.
  const Bytes zone = cw::BroadcastQueryPacket(0x11223344, 6, kSerial);
  // The directed payload of type 6 has eight bytes, but the broadcast packet stays at length 12.
  EXPECT_EQ(zone, (Bytes{0x44, 0x33, 0x22, 0x11, 6, 0, 12, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
  // Type 200 adds the same four bytes 01 05 00 00 as its directed payload, which makes the length
  // field 16.
  const Bytes audit = cw::BroadcastQueryPacket(0x11223344, 200, kSerial);
  EXPECT_EQ(audit, (Bytes{0x44, 0x33, 0x22, 0x11, 200, 0, 16, 0, 0xD4, 0xC3, 0xB2, 0xA1, 1, 5, 0, 0}));
}

TEST(SingleCommandRequest, Forms) {
  EXPECT_EQ(cw::FormOf(0), cw::CommandForm::Query);
  EXPECT_EQ(cw::FormOf(200), cw::CommandForm::Query);
  for (uint8_t t : std::vector<uint8_t>{80, 81, 82, 83}) EXPECT_EQ(cw::FormOf(t), cw::CommandForm::Notification);
  EXPECT_EQ(cw::FormOf(102), cw::CommandForm::Message);
  EXPECT_EQ(cw::FormOf(150), cw::CommandForm::SetSlew);
  EXPECT_EQ(cw::FormOf(151), cw::CommandForm::GetSlew);
}

// One service heard by broadcast and by multicast with equal data counts twice in the total and
// once in the order; replies of different sizes from one address both stay.
TEST(SingleCommandRequest, UniqueReplyOrder) {
  const uint8_t a[4] = {10, 0, 0, 2}, b[4] = {10, 0, 0, 1};
  const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const auto v4 = [](const uint8_t (&x)[4]) {
    return os::SocketAddress::IPv4(std::span<const uint8_t, 4>(x), 9909);
  };
  const auto six = os::SocketAddress::IPv6(std::span<const uint8_t, 16>(v6), 9909);
  const std::vector<cw::ReplyKey> replies = {
      {3, v4(a)}, {3, six}, {3, v4(b)}, {3, v4(a)}, {5, v4(a)}, {3, v4(b)},
  };
  EXPECT_EQ(cw::UniqueReplyOrder(replies), (std::vector<size_t>{2, 0, 1, 4}));
  // An empty reply list gives an empty order.
  EXPECT_TRUE(cw::UniqueReplyOrder({}).empty());
}

}  // namespace
