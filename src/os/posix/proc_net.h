#pragma once
// The kernel's multicast and anycast tables in /proc/net (Linux side only), read as outside
// input: lines are cut, fields checked, anything that does not parse is skipped.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os::posix {

struct ProcNetAddress {
  int32_t index = 0;
  std::string device;
  uint8_t length = 0;  // 4 or 16
  std::array<uint8_t, 16> address{};
};

// /proc/net/igmp: a device line ("2\teth0      :     1      V3") followed by its group lines
// ("\t\t\t\t010000E0     1 0:00000000\t\t0"), the group in the kernel's byte order as hex.
std::vector<ProcNetAddress> ParseIgmp(std::string_view text);

// /proc/net/igmp6 and /proc/net/anycast6: "index device 32-hex-digit-address ...".
std::vector<ProcNetAddress> ParseIpv6Table(std::string_view text);

}  // namespace os::posix
