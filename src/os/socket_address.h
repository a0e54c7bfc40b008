#pragma once
// A socket address in one portable 28-byte form: the Windows SOCKADDR_IN / SOCKADDR_IN6 layout
// (u16 family in host order, u16 port in network order, then the address), so records that carry
// socket addresses on the wire and the program's own code agree on both targets. Family 2 is
// IPv4 (16 bytes used), family 23 IPv6 (28 bytes used); family 10 (Linux's IPv6) is accepted as
// IPv6 where addresses come from outside. Nothing here calls the system.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace os {

inline constexpr uint16_t kFamilyUnspecified = 0;
inline constexpr uint16_t kFamilyIPv4 = 2;
inline constexpr uint16_t kFamilyIPv6 = 23;
inline constexpr uint16_t kFamilyIPv6Linux = 10;
inline constexpr size_t kSocketAddressSize = 28;
inline constexpr size_t kIPv4AddressLength = 16;
inline constexpr size_t kIPv6AddressLength = 28;

struct SocketAddress {
  std::array<uint8_t, kSocketAddressSize> bytes{};

  uint16_t family() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  void setFamily(uint16_t f) {
    bytes[0] = static_cast<uint8_t>(f);
    bytes[1] = static_cast<uint8_t>(f >> 8);
  }
  bool isIPv4() const { return family() == kFamilyIPv4; }
  bool isIPv6() const { return family() == kFamilyIPv6 || family() == kFamilyIPv6Linux; }
  bool empty() const { return !isIPv4() && !isIPv6(); }
  // 16 for IPv4, 28 for IPv6, 0 for anything else.
  size_t length() const { return isIPv4() ? kIPv4AddressLength : isIPv6() ? kIPv6AddressLength : 0; }

  uint16_t port() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }
  void setPort(uint16_t p) {
    bytes[2] = static_cast<uint8_t>(p >> 8);
    bytes[3] = static_cast<uint8_t>(p);
  }

  // IPv4: the 4 address bytes at 4. IPv6: flow info u32 at 4, 16 address bytes at 8, scope id
  // u32 (host order) at 24.
  std::span<const uint8_t, 4> ipv4() const { return std::span<const uint8_t, 4>(bytes.data() + 4, 4); }
  std::span<const uint8_t, 16> ipv6() const { return std::span<const uint8_t, 16>(bytes.data() + 8, 16); }
  uint32_t scopeId() const {
    if (!isIPv6()) return 0;
    return static_cast<uint32_t>(bytes[24]) | static_cast<uint32_t>(bytes[25]) << 8 |
           static_cast<uint32_t>(bytes[26]) << 16 | static_cast<uint32_t>(bytes[27]) << 24;
  }
  void setScopeId(uint32_t id) {
    if (!isIPv6()) return;
    for (int i = 0; i < 4; ++i) bytes[24 + static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
  }
  // ::ffff:a.b.c.d
  bool isIPv4Mapped() const {
    if (!isIPv6()) return false;
    auto a = ipv6();
    for (size_t i = 0; i < 10; ++i)
      if (a[i]) return false;
    return a[10] == 0xFF && a[11] == 0xFF;
  }

  static SocketAddress IPv4(std::span<const uint8_t, 4> address, uint16_t port = 0) {
    SocketAddress s;
    s.setFamily(kFamilyIPv4);
    s.setPort(port);
    for (size_t i = 0; i < 4; ++i) s.bytes[4 + i] = address[i];
    return s;
  }
  static SocketAddress IPv6(std::span<const uint8_t, 16> address, uint16_t port = 0, uint32_t scope = 0) {
    SocketAddress s;
    s.setFamily(kFamilyIPv6);
    s.setPort(port);
    for (size_t i = 0; i < 16; ++i) s.bytes[8 + i] = address[i];
    s.setScopeId(scope);
    return s;
  }
  // Same family, address, port and scope (IPv6 forms 23 and 10 compare equal; flow info ignored).
  bool SameEndpoint(const SocketAddress& o) const {
    if (isIPv4() && o.isIPv4())
      return port() == o.port() && std::equal(ipv4().begin(), ipv4().end(), o.ipv4().begin());
    if (isIPv6() && o.isIPv6())
      return port() == o.port() && scopeId() == o.scopeId() &&
             std::equal(ipv6().begin(), ipv6().end(), o.ipv6().begin());
    return false;
  }
  // Reads a 28-byte socket address that came from outside (a wire record); family 10 becomes 23.
  static SocketAddress FromWire(std::span<const uint8_t> raw) {
    SocketAddress s;
    for (size_t i = 0; i < raw.size() && i < kSocketAddressSize; ++i) s.bytes[i] = raw[i];
    if (s.family() == kFamilyIPv6Linux) s.setFamily(kFamilyIPv6);
    return s;
  }
};

}  // namespace os
