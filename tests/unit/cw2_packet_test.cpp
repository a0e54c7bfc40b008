/*
 * Tests how CW2Packet lays out bytes. ForTransaction presets the length field to the 8-byte header
 * size, while BareHeader leaves it at 0. Appends are capped at 1536 bytes in total and are taken
 * whole or refused, leaving the size unchanged. SealLength writes the current size into the length
 * field. Patch may overwrite only bytes already inside the packet.
 */
#include "cw2/packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/win_status.h"

namespace {

std::vector<uint8_t> Bytes(const cw::CW2Packet& p) { return {p.data(), p.data() + p.size()}; }

// Header layout: u32 request id LE, u8 type, u8 flags, u16 total length LE.
TEST(CW2Packet, TransactionHeaderGoldenBytes) {
  auto p = cw::CW2Packet::ForTransaction(0x12345678, 128);
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x80, 0x00, 0x08, 0x00}));
  // Sealing a header-only packet writes 8, which it already held.
  p.SealLength();
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x80, 0x00, 0x08, 0x00}));
}

TEST(CW2Packet, BareBroadcastHeaderCarriesLengthZero) {
  auto p = cw::CW2Packet::BareHeader(0xA1B2C3D4, 200);
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xC8, 0x00, 0x00, 0x00}));
}

TEST(CW2Packet, PayloadAndSealedLength) {
  auto p = cw::CW2Packet::ForTransaction(0x01020304, 200);
  ASSERT_EQ(p.AppendU32(0xE53DEBAC), 0u);  // a RequesterSerial
  ASSERT_EQ(p.AppendU32(0x00000501), 0u);
  p.SealLength();
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xC8, 0x00, 0x10, 0x00,  //
                                            0xAC, 0xEB, 0x3D, 0xE5, 0x01, 0x05, 0x00, 0x00}));
  EXPECT_EQ(p.lengthField(), 16);
  EXPECT_EQ(p.requestId(), 0x01020304u);
  EXPECT_EQ(p.messageType(), 200);
}

TEST(CW2Packet, PayloadPastTheBufferIsRefusedWhole) {
  auto p = cw::CW2Packet::ForTransaction(1, 0);
  std::vector<uint8_t> payload(1536 - 8, 0xAB);
  // One byte past capacity is refused whole, so the size stays 8.
  EXPECT_EQ(p.Append(payload.data(), payload.size() + 1), cw::status::kInsufficientBuffer);
  EXPECT_EQ(p.size(), 8u);
  ASSERT_EQ(p.Append(payload.data(), payload.size()), 0u);  // exactly full is fine
  EXPECT_EQ(p.size(), 1536u);
  EXPECT_EQ(p.AppendU32(1), cw::status::kInsufficientBuffer);
  EXPECT_EQ(p.Append(payload.data(), 1), cw::status::kInsufficientBuffer);
  EXPECT_EQ(p.Append(nullptr, 0), 0u);
  p.SealLength();
  EXPECT_EQ(p.lengthField(), 1536);
}

TEST(CW2Packet, PatchStaysInsideThePacket) {
  auto p = cw::CW2Packet::ForTransaction(1, 0);
  const uint8_t two[2] = {0xEE, 0xFF};
  // A patch at offset 6 ends exactly at size 8 and is allowed, while one at 7 would reach byte 9.
  // The accepted patch overwrites the length field, which then reads 0xFFEE.
  EXPECT_TRUE(p.Patch(6, two));
  EXPECT_FALSE(p.Patch(7, two));
  EXPECT_EQ(p.size(), 8u);
  EXPECT_EQ(p.lengthField(), 0xFFEE);
}

}  // namespace
