// NTP offset and delay from timestamps worked out by hand: t2 = t1 + d + offset, t3 = t2 + hold,
// t4 = t3 + d - offset, with binary fractions that NTP holds exactly.
#include <gtest/gtest.h>

#include "common/ntp_time.h"
#include "common/time_stamp.h"

namespace {

constexpr uint64_t Ntp(uint64_t seconds, uint32_t fraction) { return seconds << 32 | fraction; }

constexpr uint64_t S = 3900000000ull;  // seconds since 1900, in 2023
constexpr uint32_t k125 = 0x20000000, k25 = 0x40000000, k375 = 0x60000000, k5 = 0x80000000,
                   k625 = 0xA0000000, k75 = 0xC0000000;

struct NtpCase {
  const char* what;
  uint64_t t1, t2, t3, t4;
  int64_t offset, delay;
};

TEST(NtpOffsetDelay, HandComputedExchanges) {
  const NtpCase cases[] = {
      // d = 0.125 s, hold 0.25 s, offset +1.5 s; t2 - t1 borrows from the seconds.
      {"server ahead", Ntp(S, k75), Ntp(S + 2, k375), Ntp(S + 2, k625), Ntp(S + 1, k25),
       15000000, 2500000},
      // d = 0.125 s, hold 0.25 s, offset -2.25 s: the server's stamps lie before ours.
      {"server behind", Ntp(S, k5), Ntp(S - 2, k375), Ntp(S - 2, k625), Ntp(S + 1, 0),
       -22500000, 2500000},
      // Same instant everywhere.
      {"identical", Ntp(S, k125), Ntp(S, k125), Ntp(S, k125), Ntp(S, k125), 0, 0},
      // One fraction unit (0.23 ns) each way: truncated to whole hns, never rounded up.
      {"below one hns", Ntp(S, 0), Ntp(S, 1), Ntp(S, 1), Ntp(S, 2), 0, 0},
      // Server 644 fraction units (1.4994 hns) behind: truncation goes toward zero, to -1.
      {"toward zero", Ntp(S, 0), Ntp(S - 1, 0xFFFFFD7C), Ntp(S - 1, 0xFFFFFD7C), Ntp(S, 0), -1, 0},
  };
  for (const auto& c : cases) {
    int64_t delay = -1;
    EXPECT_EQ(cw::NtpOffsetDelay(c.t1, c.t2, c.t3, c.t4, delay), c.offset) << c.what;
    EXPECT_EQ(delay, c.delay) << c.what;
  }
}

TEST(NtpOffsetDelay, DelayIsNeverNegative) {
  // A server that claims to have held the request longer than the round trip took.
  int64_t delay = 0;
  cw::NtpOffsetDelay(Ntp(S, 0), Ntp(S, 0), Ntp(S + 1, 0), Ntp(S, k5), delay);
  EXPECT_EQ(delay, 5000000);
}

TEST(NtpTimestamp, FromFileTime) {
  EXPECT_EQ(cw::NtpFromFileTime(cw::kUnixEpochFileTime), Ntp(2208988800u, 0));
  EXPECT_EQ(cw::NtpFromFileTime(cw::kUnixEpochFileTime + 5000000), Ntp(2208988800u, k5));
  EXPECT_EQ(cw::NtpFromFileTime(cw::kUnixEpochFileTime + 2500000), Ntp(2208988800u, k25));
}

}  // namespace
