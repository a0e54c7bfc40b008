// Named sections as two parties in one process see them (each through its own handle).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "os/shared_memory.h"

namespace {

using os::SectionAccess;
using os::SharedSection;

std::string UniqueName(const char* what) {
  std::random_device random;
  return std::string("Global\\cwtest-") + std::to_string(random()) + "-" + what;
}

TEST(SharedSection, CreatorAndReaderShareTheBytes) {
  const std::string name = UniqueName("section");
  SharedSection writer, reader, again;
  EXPECT_EQ(SharedSection::Open(name, 64, SectionAccess::ReadOnly, reader), 2u);
  bool existed = true;
  ASSERT_EQ(SharedSection::Create(name, 64, SectionAccess::ReadWrite, writer, &existed), 0u);
  EXPECT_FALSE(existed);
  ASSERT_EQ(SharedSection::Open(name, 64, SectionAccess::ReadOnly, reader), 0u);
  EXPECT_EQ(reader.LoadU64(8), 0u);  // zero-filled

  EXPECT_TRUE(writer.StoreU64(8, 0x0102030405060708ull));
  EXPECT_TRUE(writer.StoreU32(60, 0xAABBCCDDu));
  EXPECT_EQ(reader.LoadU64(8), 0x0102030405060708ull);
  EXPECT_EQ(reader.LoadU32(8), 0x05060708u);  // little-endian in the section
  EXPECT_EQ(reader.LoadU32(60), 0xAABBCCDDu);

  EXPECT_FALSE(reader.StoreU32(0, 1));   // read-only view
  EXPECT_FALSE(writer.StoreU32(62, 1));  // past the end
  EXPECT_EQ(reader.LoadU64(60), 0u);

  const uint8_t bytes[4] = {1, 2, 3, 4};
  uint8_t copy[8] = {};
  EXPECT_TRUE(writer.CopyIn(20, bytes, sizeof bytes));
  EXPECT_FALSE(reader.CopyIn(20, bytes, sizeof bytes));  // read-only view
  EXPECT_FALSE(writer.CopyIn(62, bytes, sizeof bytes));  // past the end
  EXPECT_TRUE(reader.CopyOut(19, copy, 6));
  EXPECT_EQ(std::string(copy, copy + 6), std::string("\0\1\2\3\4\0", 6));
  EXPECT_FALSE(reader.CopyOut(60, copy, 8));

  ASSERT_EQ(SharedSection::Create(name, 64, SectionAccess::ReadOnly, again, &existed), 0u);
  EXPECT_TRUE(existed);
  EXPECT_EQ(again.LoadU32(60), 0xAABBCCDDu);

  // More than the section holds, also past the page that Windows rounds a section up to.
  EXPECT_EQ(SharedSection::Open(name, 1 << 16, SectionAccess::ReadOnly, again), 13u);
  EXPECT_FALSE(again.IsOpen());
  // Windows removes a section with its last handle, Linux by its name: after both, it is gone.
  writer.Close();
  reader.Close();
  EXPECT_EQ(SharedSection::Remove(name), 0u);
  EXPECT_EQ(SharedSection::Open(name, 64, SectionAccess::ReadOnly, again), 2u);
}

}  // namespace
