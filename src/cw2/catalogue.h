#pragma once
// The CW2 vocabulary: message types, time protocols, machine roles, OS families and platform
// flags, with the names the reports print for them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cw {

enum class CW2MessageType : uint8_t {
  Noop = 0,
  Filetime = 1,
  Systemtime = 2,
  Sync = 3,
  Version = 4,
  SetTimezone = 5,
  QueryTimezone = 6,
  Localtime = 7,
  DiscoverMaster = 10,
  DiscoverSlave = 11,
  DiscoverIndie = 12,
  DiscoverAny = 13,
  DiscoverPulse = 14,
  MasterChanged = 80,
  SlaveChanged = 81,
  MasterBroadcast = 82,
  IndieChanged = 83,
  Pulse = 100,
  Advisory = 101,
  Message = 102,
  Stats = 128,
  Reset = 129,
  Parms = 130,
  Security = 131,
  ForeignSlaveQuery = 132,
  SlaveSettings = 140,
  SetSlew = 150,
  GetSlew = 151,
  GetDriftRecord = 160,
  CheckForUpgrade = 180,
  RemoteScan = 199,
  AuditData = 200,
  AuditLocate = 201,
  AuditTrigger = 202,
  AuditEphemeraControl = 203,
  AuditSync = 204,
  ChangeSerialNumber = 205,
  ReloadParameters = 206,
  Multiplex = 210,
  RealTimeAlert = 219,
  GetHistoryData = 220,
  GetSecrets = 222,
};

struct MessageTypeEntry {
  uint8_t value;
  const char* displayName;
  const char* compactName;  // the same text as displayName where there is only one name
};

// Every known message type in ascending order (for the supported-command list).
std::span<const MessageTypeEntry> MessageTypeCatalogue();

// The compact name when `compact` is set, else the display name. An unknown type gives
// "Unknown %d", kept in one buffer per thread: valid until the next unknown name is asked for.
const char* MessageTypeName(uint8_t type, bool compact);
// Case-insensitive look-up of a compact or display name; false when there is none.
bool FindMessageType(const std::string& name, uint8_t& type);

// Time protocols as services report them (TimeProtocolId).
const char* TimeProtocolLongName(int8_t protocol);
// 255 is "any" ("mixed" when `mixed` is asked for), 253 "mixed", unlisted values "".
const char* TimeProtocolShortName(uint8_t protocol, bool mixed);

// MachineRole: 1..3 are server roles.
inline constexpr uint32_t kRoleMasterServer = 1;
inline constexpr uint32_t kRoleSlaveServer = 2;
inline constexpr uint32_t kRoleIndependentServer = 3;
inline constexpr uint32_t kRoleFullClient = 4;
const char* MachineRoleName(uint32_t role);
inline bool IsServerRole(uint32_t role) { return role >= 1 && role <= 3; }

// OsFamilyCode: one bit per Windows generation.
namespace os_family {
inline constexpr uint32_t kNt3 = 256;
inline constexpr uint32_t kNt4 = 1024;
inline constexpr uint32_t kWin2000 = 2048;
inline constexpr uint32_t kWinXp = 0x1000;
inline constexpr uint32_t kWin2003 = 0x2000;
inline constexpr uint32_t kVista = 0x4000;
inline constexpr uint32_t kWin2008 = 0x8000;
inline constexpr uint32_t kWin2008R2 = 0x10000;
inline constexpr uint32_t kWin7 = 0x20000;
inline constexpr uint32_t kWin8 = 0x40000;
inline constexpr uint32_t kWin2012 = 0x80000;
inline constexpr uint32_t kWin81 = 0x100000;
inline constexpr uint32_t kWin2012R2 = 0x200000;
inline constexpr uint32_t kWin10 = 0x400000;
inline constexpr uint32_t kWin2016 = 0x800000;
inline constexpr uint32_t kWin2019 = 0x1000000;
inline constexpr uint32_t kWin2022 = 0x2000000;
inline constexpr uint32_t kWin11 = 0x4000000;
inline constexpr uint32_t kLater = 0x10000000;
}  // namespace os_family

// The name a platform text uses for an OsFamilyCode; nullptr for the codes that have none
// (the pre-XP generations, a later unrecognised version, anything else).
const char* OsFamilyName(uint32_t code);

// The generation of a Windows 10-numbered system: a client edition from build 21996 is Windows
// 11; a server edition is 2022 from release id 1900, 2019 from 1803, else 2016.
uint32_t OsFamilyForVersion10(bool serverEdition, uint32_t build, uint32_t releaseId);

// PlatformFlags as services report them.
namespace platform {
inline constexpr uint32_t kWindowsNt = 1u << 5;
inline constexpr uint32_t kAlpha = 1u << 6;
inline constexpr uint32_t kLinux = 1u << 7;
inline constexpr uint32_t kPtpNode = 1u << 8;
inline constexpr uint32_t kWin8 = 1u << 9;
inline constexpr uint32_t kCwLinux = 1u << 10;
inline constexpr uint32_t kWin2012 = 1u << 11;
inline constexpr uint32_t kExtendedVersion = 1u << 13;
inline constexpr uint32_t kWinXp = 1u << 19;
inline constexpr uint32_t kWin2003 = 1u << 20;
inline constexpr uint32_t kNtpNode = 1u << 22;
inline constexpr uint32_t kIa64 = 1u << 24;
inline constexpr uint32_t kX64 = 1u << 25;
inline constexpr uint32_t kVista = 1u << 26;
inline constexpr uint32_t kWin2008 = 1u << 27;
inline constexpr uint32_t kWin2008R2 = 1u << 28;
inline constexpr uint32_t kWin7 = 1u << 29;
}  // namespace platform

// Server-kind word bits (audit record offset 616).
inline constexpr uint32_t kServerKindCore = 1u << 30;
inline constexpr uint32_t kServerKindNano = 1u << 31;

// Short platform name from PlatformFlags.
const char* PlatformName(uint32_t platformFlags);

// The fields of an audit record that describe its platform.
struct PlatformFacts {
  uint32_t platformFlags = 0;  // offset 4
  uint32_t osFamilyCode = 0;   // offset 596
  uint8_t osMajor = 0;         // offset 601
  uint8_t osMinor = 0;         // offset 602
  uint32_t serverKind = 0;     // offset 616
};
// Reads them from a 624-byte audit record; fields past the end of a short record stay 0.
PlatformFacts PlatformFactsFromAuditRecord(std::span<const uint8_t> record);

inline constexpr size_t kPlatformDescriptionSize = 64;
// At most 63 characters of platform description into the caller's 64-byte buffer.
void PlatformDescription(const PlatformFacts& facts, char (&out)[kPlatformDescriptionSize]);
std::string PlatformDescription(const PlatformFacts& facts);

}  // namespace cw
