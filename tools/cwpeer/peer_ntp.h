#pragma once
// cwpeer's NTP server side (--ntp): a mode-4 answer to a client request, with knobs that make it
// misbehave the ways the source trace must cope with. Pure: the caller supplies the time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cwpeer {

inline constexpr uint16_t kNtpPort = 123;

struct NtpBehaviour {
  uint8_t stratum = 1;
  std::array<uint8_t, 4> referenceId{'G', 'P', 'S', 0};
  uint8_t leap = 0;
  uint8_t mode = 4;
  size_t size = 48;  // the answer cut or padded with zeros to this size
  bool zeroTransmit = false;
  bool zeroReference = false;
  int64_t referenceFutureSeconds = 0;  // 0: the clock was set a minute ago
  bool wrongOrigin = false;
};

// The answer to a 48-byte (or longer) client-mode request; nothing for anything else. `now` is the
// answering clock as FILETIME.
std::optional<std::vector<uint8_t>> NtpAnswer(std::span<const uint8_t> request, const NtpBehaviour& how,
                                              uint64_t now);

}  // namespace cwpeer
