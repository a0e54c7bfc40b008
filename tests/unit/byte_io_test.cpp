/*
 * Checks the byte reader's little- and big-endian reads, its text cut at a NUL or at the record's
 * end, and its failure flag that stays cleared, then the writer's zero-padded text and a patch
 * that grows the buffer.
 */
#include "common/byte_io.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsLittleAndBigEndianAndRefusesPastTheEnd) {
  const uint8_t rec[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a', 'b', 0, 'z'};
  cw::ByteReader r(rec, sizeof rec);
  EXPECT_EQ(r.u16(0), 0x0201);
  EXPECT_EQ(r.u32(0), 0x04030201u);
  EXPECT_EQ(r.u64(0), 0x0807060504030201ull);
  EXPECT_EQ(r.be32(0), 0x01020304u);
  // be48 at offset 2 takes the six bytes 03 through 08, most significant first.
  EXPECT_EQ(r.be48(2), 0x030405060708ull);
  EXPECT_EQ(r.text(8, 4), "ab");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u32(10), 0u);  // straddles the end
  EXPECT_FALSE(r.ok());
  // An offset near SIZE_MAX plus a length of 2 must not wrap around into range.
  EXPECT_FALSE(r.has(SIZE_MAX, 2));
}

TEST(ByteReader, TextStopsAtTheEndOfTheRecord) {
  const uint8_t rec[] = {'x', 'y', 'z'};
  cw::ByteReader r(rec, sizeof rec);
  EXPECT_EQ(r.text(1, 16), "yz");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(5, 4), "");
}

TEST(ByteWriter, BuildsAndPatchesFixedLayouts) {
  cw::ByteWriter w;
  w.u8(0xAA).u16(0x0102).u32(0x03040506).be16(0x0708).text("hi", 4);
  const std::vector<uint8_t> want = {0xAA, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x07, 0x08, 'h', 'i', 0, 0};
  EXPECT_EQ(w.buffer(), want);
  w.setU32(14, 0xDEADBEEF);
  ASSERT_EQ(w.size(), 18u);
  EXPECT_EQ(w.buffer()[13], 0);
  EXPECT_EQ(w.buffer()[14], 0xEF);
}

}  // namespace
