/*
 * Converts file times to NTP timestamps and works out the clock offset and round-trip delay from
 * the four timestamps of an exchange. Each timestamp difference becomes signed seconds as a
 * double, which is then truncated to hns and clamped to the int64 range.
 */
#include "common/ntp_time.h"

#include <cmath>

#include "common/time_stamp.h"

namespace cw {

namespace {

// a - b in seconds, with the sign of the comparison.
double SignedSeconds(uint64_t a, uint64_t b) {
  // Subtracting the smaller value from the larger keeps the unsigned arithmetic from wrapping; the
  // sign is put back on the return.
  uint64_t magnitude = a >= b ? a - b : b - a;
  // The high half is whole seconds and the low half is the fraction in units of 2^-32 s.
  double seconds = static_cast<double>(magnitude >> 32) +
                   static_cast<double>(magnitude & 0xFFFFFFFFu) * (1.0 / 4294967296.0);
  return a >= b ? seconds : -seconds;
}

int64_t TruncatedHns(double seconds) {
  double hns = std::trunc(seconds * 1e7);
  // Limits just inside the int64 range, so the cast below never receives an out-of-range double.
  if (hns >= 9.2e18) return INT64_MAX;
  if (hns <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(hns);
}

}  // namespace

uint64_t NtpFromFileTime(uint64_t fileTime) {
  int64_t unixSeconds = UnixSecondsFromFileTime(fileTime);
  uint64_t remainder = fileTime % kHnsPerSecond;
  uint64_t seconds = static_cast<uint64_t>(unixSeconds + static_cast<int64_t>(kNtpUnixEpochSeconds));
  // The divisor is 1e7 / 2^32, the hns in one fraction unit, so dividing turns sub-second hns into
  // the 32-bit fraction: 5000000 hns (half a second) gives 2^31.
  auto fraction = static_cast<uint64_t>(static_cast<double>(remainder) / 0.0023283064365386963);
  if (fraction > 0xFFFFFFFFu) fraction = 0xFFFFFFFFu;
  // Seconds beyond 32 bits are dropped into the current NTP era, and the seconds fill the high
  // half.
  return (seconds & 0xFFFFFFFFu) << 32 | fraction;
}

int64_t NtpOffsetDelay(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, int64_t& delay) {
  double roundTrip = SignedSeconds(t4, t1);
  double serverHold = SignedSeconds(t3, t2);
  double outbound = SignedSeconds(t2, t1);
  double inbound = SignedSeconds(t3, t4);
  // Take t1=0, t2=0.05, t3=0.07 and t4=0.1 s: the round trip is 0.1 s and the server hold 0.02 s,
  // so the delay is 0.08 s, or 800000 hns.
  delay = TruncatedHns(std::fabs(roundTrip - serverHold));
  // With the same times, (0.05 + -0.03) / 2 = 0.01 s, so the offset is 100000 hns.
  return TruncatedHns((outbound + inbound) / 2.0);
}

}  // namespace cw
