// The control-entry walker over received control data: the entries it yields, where it stops
// (a length of 0, below the header, past the control data), the 8-byte value only from an entry
// long enough to hold it; and the system's own layout of an entry, which the walker assumes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byte_io.h"
#include "os/control_entries.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#else
#include <sys/socket.h>
#endif

namespace os {
namespace {

constexpr int32_t kSolSocket = 0xFFFF;
constexpr int32_t kStampType = 0x300A;

// Appends one entry: its length field, level, type and data, padded to a multiple of 8.
void Put(std::vector<uint8_t>& out, uint64_t length, int32_t level, int32_t type,
         std::vector<uint8_t> data) {
  cw::ByteWriter w;
  w.u64(length).u32(static_cast<uint32_t>(level)).u32(static_cast<uint32_t>(type));
  w.raw(data.data(), data.size());
  while (w.size() % 8) w.u8(0);
  out.insert(out.end(), w.buffer().begin(), w.buffer().end());
}

const std::vector<uint8_t> kStamp = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(ControlEntries, WalkTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> control;
    size_t entries;
    bool found;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> c;  // a 4-byte entry (length 20, step 24), then the time-stamp
    Put(c, 20, 0, 2, {9, 9, 9, 9});
    Put(c, 24, kSolSocket, kStampType, kStamp);
    cases.push_back({"two entries", c, 2, true});
  }
  {
    std::vector<uint8_t> c;
    Put(c, 0, kSolSocket, kStampType, kStamp);
    Put(c, 24, kSolSocket, kStampType, kStamp);
    cases.push_back({"zero length", c, 0, false});
  }
  {
    std::vector<uint8_t> c;
    Put(c, 12, kSolSocket, kStampType, kStamp);
    cases.push_back({"below the header", c, 0, false});
  }
  {
    std::vector<uint8_t> c;
    Put(c, 24, 0, 2, kStamp);
    Put(c, 200, kSolSocket, kStampType, kStamp);
    cases.push_back({"oversized second", c, 1, false});
  }
  {
    std::vector<uint8_t> c;
    Put(c, 20, kSolSocket, kStampType, kStamp);  // holds 4 data bytes only
    cases.push_back({"below header + 8", c, 1, false});
  }
  {
    std::vector<uint8_t> c;
    Put(c, 24, kSolSocket, kStampType, kStamp);
    c.resize(10);
    cases.push_back({"shorter than a header", c, 0, false});
  }
  cases.push_back({"empty", {}, 0, false});

  for (const Case& c : cases) {
    ControlEntries walk(c.control);
    size_t n = 0;
    while (walk.Next()) ASSERT_LE(++n, 8u) << c.what;
    EXPECT_EQ(n, c.entries) << c.what;
    EXPECT_FALSE(walk.Next()) << c.what << ": the walk stays ended";
    std::optional<uint64_t> v = FindControlU64(c.control, kSolSocket, kStampType);
    EXPECT_EQ(v.has_value(), c.found) << c.what;
    if (v) {
      EXPECT_EQ(*v, 0x0807060504030201u) << c.what;
    }
  }
}

// The system's macros and the walker agree on where length, level, type and data are.
TEST(ControlEntries, ReadsTheSystemLayout) {
  alignas(8) uint8_t buffer[64] = {};
#if defined(_WIN32)
  WSAMSG msg{};
  msg.Control = {sizeof buffer, reinterpret_cast<char*>(buffer)};
  WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg);
  c->cmsg_len = WSA_CMSG_LEN(8);
  c->cmsg_level = kSolSocket;
  c->cmsg_type = kStampType;
  std::memcpy(WSA_CMSG_DATA(c), kStamp.data(), 8);
  const size_t used = WSA_CMSG_SPACE(8);
#else
  msghdr msg{};
  msg.msg_control = buffer;
  msg.msg_controllen = sizeof buffer;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_len = CMSG_LEN(8);
  c->cmsg_level = kSolSocket;
  c->cmsg_type = kStampType;
  std::memcpy(CMSG_DATA(c), kStamp.data(), 8);
  const size_t used = CMSG_SPACE(8);
#endif
  ASSERT_EQ(used, kControlHeaderSize + 8);
  EXPECT_EQ(FindControlU64(std::span<const uint8_t>(buffer, used), kSolSocket, kStampType),
            0x0807060504030201u);
}

}  // namespace
}  // namespace os
