#pragma once
// Reading rtnetlink dump replies (Linux side only). The kernel's bytes are outside input: every
// length is checked against what is left, and a walk ends on a length that cannot be right
// (an attribute shorter than its own header would otherwise loop for ever).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace os::posix {

struct NetlinkMessage {
  uint16_t type = 0;
  std::span<const uint8_t> payload;  // after the 16-byte message header
};

enum class NetlinkWalk { More, Done, Error, Malformed };

// Visits each message of one receive buffer. Done at NLMSG_DONE, Error at NLMSG_ERROR (with the
// kernel's negative errno in `error`, 0 for an acknowledgement), Malformed when a length is
// broken, More when the buffer ended and the dump goes on.
NetlinkWalk WalkNetlinkMessages(std::span<const uint8_t> buffer,
                                const std::function<void(const NetlinkMessage&)>& visit, int& error);

// Visits each attribute (type without the nested/byte-order bits, and its value) of a block of
// route attributes; stops at the first attribute whose length is below 4 or past the block.
void WalkAttributes(std::span<const uint8_t> block,
                    const std::function<void(uint16_t type, std::span<const uint8_t> value)>& visit);

struct LinkRecord {
  int32_t index = 0;
  uint16_t hardwareType = 0;  // ARPHRD_*
  uint32_t flags = 0;         // IFF_*
  std::string name;
  std::string alias;
  std::string kind;  // IFLA_INFO_KIND: "veth", "tun" (tun and tap), "wireguard"...; "" for hardware
  uint32_t mtu = 0;
  uint8_t operState = 0;  // IF_OPER_*
  std::vector<uint8_t> address;
};

struct AddressRecord {
  int32_t index = 0;
  uint8_t family = 0;
  uint8_t prefixLength = 0;
  uint8_t scope = 0;
  uint32_t flags = 0;  // IFA_F_*, the 32-bit IFA_FLAGS when present
  uint8_t length = 0;  // 4 or 16
  std::array<uint8_t, 16> address{};
  bool hasCacheInfo = false;
  uint32_t preferredLifetime = 0;  // seconds left; 0xFFFFFFFF for ever
  uint32_t validLifetime = 0;
  uint32_t created = 0;  // hundredths of a second since boot
  uint8_t protocol = 0;  // IFAPROT_*: 0 unspecified, 1 loopback, 2 router advertisement, 3 link-local
};

struct RouteRecord {
  uint8_t family = 0;
  uint8_t destinationLength = 0;
  uint32_t table = 0;
  int32_t outputIndex = 0;
  uint8_t gatewayLength = 0;
  std::array<uint8_t, 16> gateway{};
};

// Decoders of one RTM_NEWLINK / RTM_NEWADDR / RTM_NEWROUTE payload; false when it is too short.
bool DecodeLink(std::span<const uint8_t> payload, LinkRecord& out);
bool DecodeAddress(std::span<const uint8_t> payload, AddressRecord& out);
bool DecodeRoute(std::span<const uint8_t> payload, RouteRecord& out);

}  // namespace os::posix
