#pragma once
// IEEE 1588 values and the time service's own PTP codes as the words the PTP tools print.
// Every function takes the raw field value (host byte order) and returns a constant text, except
// the few that build a string. Pure: no state, no operating system.
#include <array>
#include <cstdint>
#include <string>

namespace cw {

// Organisation identifiers (24-bit, most significant octet first): the suite's own, which forms
// the special clock identities below, and the two of its maker's parent company.
inline constexpr uint32_t kSuiteOui = 0x4C7A1E;
inline constexpr uint32_t kParentOuiFirst = 0x4C7A1F;
inline constexpr uint32_t kParentOuiSecond = 0x4C7A20;

// "Offline", "Initializing", ... "Slave", "Invalid" (15); "Unknown" for anything else.
const char* PtpPortStateName(uint8_t state);
const char* PtpClockClassName(uint8_t clockClass);
const char* PtpClockAccuracyName(uint8_t accuracy);
const char* PtpTimeSourceName(uint8_t timeSource);
// A base-2 logarithm of the interval in seconds: "4096 pkts/sec" .. "1 pkt/4096 secs".
const char* PtpIntervalName(int8_t logInterval);
// The delay mechanism byte, which also carries the service's two special profile modes.
const char* PtpDelayMechanismName(uint8_t mechanism);
// The 6-octet profileIdentifier, compared whole.
const char* PtpProfileName(const std::array<uint8_t, 6>& profileId);
// The low nibble of a PTP header's first octet.
const char* PtpMessageTypeName(uint8_t messageType);
const char* PtpManagementIdName(uint16_t managementId);
const char* PtpManagementErrorName(uint16_t managementErrorId);
// "0x%04X - %s - Code 0x%04X: %s": identifier, its name, error code, error name.
std::string PtpManagementErrorText(uint16_t managementId, uint16_t managementErrorId);
// The first octet of clockType: "Ordinary/Boundary clock/Management node" and so on.
std::string PtpClockTypeText(uint8_t clockTypeHigh);
// Why the service did not accept the last packet from a master (0 = it did).
const char* PtpRejectReasonName(uint8_t reason);
// Why the service lost its master; 0 and unknown values are "Internal".
const char* PtpLostMasterReasonName(uint8_t reason);
// The state of the last port-data-set query.
const char* PtpQueryStatusName(uint8_t status);

// How a text is to be shown; the caller maps it to a console colour.
enum class TextRole { Normal, Warning, Good };

struct PtpAuthResult {
  const char* text;
  TextRole role;
};
// The outcome of checking an authentication TLV. An unknown outcome says "Unknown" as a warning:
// it must not look like a pass.
PtpAuthResult PtpAuthResultName(uint8_t result);

struct PtpPortIdentity {
  std::array<uint8_t, 8> clockIdentity{};
  uint16_t portNumber = 0;
};
// "AllClocks", "AllManagers", "AllChronwell" or "001122-fffe-334455", then ".AllPorts" (65535),
// ".N" (any other non-zero port) or nothing (port 0).
std::string PtpPortIdentityText(const PtpPortIdentity& identity);

// A PTP time: 48-bit seconds since 1970 (TAI on the wire) and nanoseconds.
struct PtpTimestamp {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
};
// The three 16-bit words of the seconds, least significant first, as the service stores them.
PtpTimestamp PtpTimestampFromWords(uint16_t low, uint16_t middle, uint16_t high,
                                   uint32_t nanoseconds);

// What PtpTimeToFileTime returns for a time a file time cannot hold.
inline constexpr int64_t kInvalidPtpFileTime = -1;
// 100-ns units since 1601-01-01, less utcOffset seconds (TAI to UTC). A seconds count so large
// that the result does not fit returns kInvalidPtpFileTime: callers test for a negative value.
int64_t PtpTimeToFileTime(const PtpTimestamp& time, int16_t utcOffset);

}  // namespace cw
