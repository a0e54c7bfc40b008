#pragma once
// NTP timestamps (RFC 5905): 32-bit seconds since 1900 and a 32-bit binary fraction, as one
// 64-bit number with the seconds in the high half. Read them from a packet with
// ByteReader::be64 (packets carry them big-endian).
#include <cstdint>

namespace cw {

// Seconds from 1900-01-01 to 1970-01-01.
inline constexpr uint64_t kNtpUnixEpochSeconds = 2208988800ull;

// A file time as an NTP timestamp: seconds since 1900 (modulo 2^32, the NTP era) and the hns
// remainder as a binary fraction (remainder / 0.0023283064365386963, truncated).
uint64_t NtpFromFileTime(uint64_t fileTime);

// The offset of the server's clock against ours and the round-trip delay, in hns, from the four
// timestamps of an exchange: t1 client transmit, t2 server receive, t3 server transmit, t4
// client receive. Each difference is taken larger minus smaller and signed afterwards, so a
// fraction borrow and timestamps on either side of each other come out right.
//   delay  = |(t4 - t1) - (t3 - t2)|
//   offset = ((t2 - t1) + (t3 - t4)) / 2
// Both truncated to whole hns. The delay is returned through `delay`.
int64_t NtpOffsetDelay(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, int64_t& delay);

}  // namespace cw
