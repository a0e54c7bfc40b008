/*
 * Answers an NTP client request with a server-style packet built from a FILETIME clock reading,
 * with each field open to a misbehaviour knob. The packet is then cut or zero-padded to the
 * configured size.
 */
#include "cwpeer/peer_ntp.h"

#include "common/byte_io.h"
#include "cwpeer/peer_protocol.h"

namespace cwpeer {
namespace {

constexpr uint64_t kNtpEpochToUnix = 2208988800ull;
constexpr uint64_t kHns = 10000000ull;

// FILETIME to NTP: seconds since 1900 (modulo the era) and a binary fraction.
uint64_t NtpTime(uint64_t filetime) {
  const uint64_t sinceUnix = filetime - kFiletimeUnixEpoch;
  const uint64_t seconds = sinceUnix / kHns + kNtpEpochToUnix;
  // Scales the sub-second remainder in 100-ns units to 2^32: 5,000,000 (half a second) gives 2^31.
  // The shift cannot overflow because the remainder is below 2^24.
  const uint64_t fraction = (sinceUnix % kHns << 32) / kHns;
  return (seconds & 0xFFFFFFFFull) << 32 | fraction;
}

}  // namespace

std::optional<std::vector<uint8_t>> NtpAnswer(std::span<const uint8_t> request, const NtpBehaviour& how,
                                              uint64_t now) {
  const cw::ByteReader r(request);
  if (request.size() < 48 || (r.u8(0) & 7) != 3) return std::nullopt;
  const uint8_t version = (r.u8(0) >> 3) & 7;
  // 0 selects the default of 60 seconds back. The negative product wraps when cast, and the
  // unsigned sum still gives now minus 600,000,000.
  const int64_t referenceShift = how.referenceFutureSeconds ? how.referenceFutureSeconds : -60;
  const uint64_t reference = now + static_cast<uint64_t>(referenceShift * static_cast<int64_t>(kHns));
  uint64_t origin = r.be64(40);
  if (how.wrongOrigin) origin ^= 0x5A5A5A5A5A5A5A5Aull;

  cw::ByteWriter w;
  // Leap goes in bits 7 to 6, the request's version in bits 5 to 3 and the mode in bits 2 to 0:
  // leap 0, version 4, mode 4 gives 0x24.
  w.u8(static_cast<uint8_t>((how.leap & 3) << 6 | version << 3 | (how.mode & 7)));
  w.u8(how.stratum).u8(6).u8(0xEC);   // poll 64 s, precision about 1 us
  w.be32(0x00000100).be32(0x00000200);  // root delay and dispersion, a few ms
  w.raw(how.referenceId.data(), how.referenceId.size());
  w.be64(how.zeroReference ? 0 : NtpTime(reference));
  w.be64(origin);
  w.be64(NtpTime(now));
  w.be64(how.zeroTransmit ? 0 : NtpTime(now));
  std::vector<uint8_t> out = w.buffer();
  out.resize(how.size, 0);
  return out;
}

}  // namespace cwpeer
