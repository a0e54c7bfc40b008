#pragma once
// The machine audit record a time service sends in reply to Audit Data: the 624-byte native
// record (structure version 80, 'P') and the 302-byte legacy record of older services, which is
// converted into the native layout before anyone reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw2/audit_layout.h"

namespace cw {

inline constexpr size_t kLegacyAuditRecordSize = 302;
inline constexpr uint8_t kLegacyVersionWithDeltas = 36;
inline constexpr size_t kAuditSourceCount = 8;
inline constexpr size_t kAuditSourceSize = 37;
inline constexpr size_t kAuditSourceAddressSize = 24;

// Socket-address families a source entry may carry.
inline constexpr uint16_t kFamilyIpv4 = 2;
inline constexpr uint16_t kFamilyIpv6Windows = 23;
inline constexpr uint16_t kFamilyIpv6Linux = 10;

struct AuditSource {
  uint8_t protocol = 0;
  std::array<uint8_t, kAuditSourceAddressSize> address{};  // socket address, family u16 first
  uint8_t stratum = 0;
  int64_t delta = 0;  // 100-ns units

  uint16_t family() const { return static_cast<uint16_t>(address[0] | address[1] << 8); }
  bool present() const {
    const uint16_t f = family();
    return f == kFamilyIpv4 || f == kFamilyIpv6Windows || f == kFamilyIpv6Linux;
  }
};

struct AuditRecord {
  uint32_t serialNumber = 0;
  uint32_t nodeFlags = 0;
  uint8_t lastProtocol = 0;
  uint8_t version = 0;
  uint16_t components = 0;
  int32_t lastDeltaMs = 0;
  uint32_t localSeconds = 0;
  uint32_t corrections = 0;
  uint32_t checks = 0;
  uint32_t errors = 0;
  uint32_t installDate = 0;
  uint32_t currentTime = 0;
  uint32_t lastSet = 0;
  uint32_t lastStart = 0;
  std::string timeZoneName;
  std::string versionText;
  std::string lastSetFrom;
  std::string machineName;
  uint32_t requestId = 0;
  std::array<AuditSource, kAuditSourceCount> sources{};
  std::string category;
  uint8_t timeFlags = 0;
  uint8_t effectiveStratum = 0;
  int8_t zoneHours = 0;
  uint8_t zoneMinutes = 0;
  uint32_t osEdition = 0;
  uint8_t platformPresent = 0;
  uint8_t osMajor = 0;
  uint8_t osMinor = 0;
  uint64_t utcFileTime = 0;
  uint8_t ptpPortState = 0;
  uint32_t vendorWord = 0;  // bits 0-23 OUI, 24 password, 25 read-only, 30 core, 31 nano
  int32_t preciseDelta = 0;  // 100-ns units
  bool converted = false;   // came from a legacy record

  uint32_t role() const { return nodeFlags & 0x0F; }
  uint32_t oui() const { return vendorWord & 0xFFFFFF; }
};

// The native bytes of a reply: a 624-byte record of version 80 as it is, a valid 302-byte
// legacy record converted; nothing for anything else.
std::optional<std::vector<uint8_t>> NativeAuditRecord(std::span<const uint8_t> reply);

// The fields of a native record (a shorter span reads as zeros past its end).
AuditRecord DecodeAuditRecord(std::span<const uint8_t> native);

// Both steps; `converted` tells which form the reply had.
std::optional<AuditRecord> ParseAuditReply(std::span<const uint8_t> reply);

}  // namespace cw
