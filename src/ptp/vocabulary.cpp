/*
 * Turns raw PTP field values into the words the PTP tools print, mostly by lookup in constant
 * tables. Find scans a table of value and text pairs. FromRun indexes an array whose entries stand
 * for consecutive values from a first value. Each public function adds its own special cases
 * around these two. The texts returned are string literals; only the functions that build text
 * return std::string. The last two functions rebuild a 48-bit seconds count from its three words
 * and convert it to a 100-ns file time, checking every step for overflow.
 */
#include "ptp/vocabulary.h"

#include <cinttypes>

#include "common/print.h"

namespace cw {
namespace {

// One value and its text. Tables of these are searched in order, and the first match wins.
struct Named {
  unsigned value;
  const char* text;
};

// Linear search. It returns `otherwise`, which may be nullptr, when no row matches, so callers can
// chain further cases.
template <size_t N>
const char* Find(const Named (&table)[N], unsigned value, const char* otherwise) {
  for (const Named& row : table) {
    if (row.value == value) return row.text;
  }
  return otherwise;
}

// A run of consecutive values from `first`.
template <size_t N>
const char* FromRun(const char* const (&texts)[N], long first, long value, const char* otherwise) {
  // Works in long so negative values index correctly. With first = -12 and 25 texts, value -12
  // gives texts[0], 12 gives texts[24], and 13 is out of range.
  if (value < first || value - first >= static_cast<long>(N)) return otherwise;
  return texts[value - first];
}

// Values missing here fall through to PtpClockClassName's Telecom range check.
constexpr Named kClockClasses[] = {
    {0, "Any"},
    {6, "Primary"},
    {7, "Primary degraded"},
    {13, "Arbitrary"},
    {14, "Arbitrary degraded"},
    {52, "Primary degraded A"},
    {58, "Arbitrary degraded A"},
    {80, "Telecom QL-PRS"},
    {82, "Telecom QL-STU"},
    {84, "Telecom QL-PRC"},
    {86, "Telecom QL-ST2"},
    {90, "Telecom QL-TNC"},
    {100, "Telecom QL-ST3E"},
    {102, "Telecom QL-EEC2"},
    {106, "Telecom QL-SMC"},
    {108, "Telecom QL-PROV"},
    {110, "Telecom QL-DUS"},
    {187, "Primary degraded B"},
    {193, "Arbitrary degraded B"},
    {248, "Default"},
    {251, "V1-compatible"},
    {255, "Slave-only"},
};

// Indexed from 0x17 by PtpClockAccuracyName: 0x17 is "1ps", and the 27 entries reach 0x31, "10s+".
constexpr const char* kAccuracies[] = {
    "1ps",   "2.5ps", "10ps",  "25ps",   "100ps", "250ps", "1ns",   "2.5ns", "10ns",
    "25ns",  "100ns", "250ns", "1us",    "2.5us", "10us",  "25us",  "100us", "250us",
    "1ms",   "2.5ms", "10ms",  "25ms",   "100ms", "250ms", "1s",    "10s",   "10s+"};

constexpr Named kTimeSources[] = {
    {0x00, "Any"},   {0x10, "Atomic"}, {0x20, "GNSS"},    {0x30, "Radio"},
    {0x39, "Serial"}, {0x40, "PTP"},   {0x50, "NTP"},     {0x60, "Eyeball"},
    {0x90, "Other"}, {0xA0, "Int oscillator"},
};

// Entry i is log interval i - 12, so interval 0 gives entry 12, "1 pkt/sec".
constexpr const char* kIntervals[] = {
    "4096 pkts/sec",  "2048 pkts/sec",  "1024 pkts/sec",   "512 pkts/sec",    "256 pkts/sec",
    "128 pkts/sec",   "64 pkts/sec",    "32 pkts/sec",     "16 pkts/sec",     "8 pkts/sec",
    "4 pkts/sec",     "2 pkts/sec",     "1 pkt/sec",       "1 pkt/2 secs",    "1 pkt/4 secs",
    "1 pkt/8 secs",   "1 pkt/16 secs",  "1 pkt/32 secs",   "1 pkt/64 secs",   "1 pkt/128 secs",
    "1 pkt/256 secs", "1 pkt/512 secs", "1 pkt/1024 secs", "1 pkt/2048 secs", "1 pkt/4096 secs"};

constexpr Named kDelayMechanisms[] = {
    {0, "Any"},          {1, "End-to-End"},   {2, "Peer-to-Peer"}, {3, "Common P2P"},
    {240, "Telecom 2008"}, {241, "Enterprise"}, {254, "Disabled"},
};

// Matched by comparing the whole 6-octet array with std::array's operator==.
struct Profile {
  std::array<uint8_t, 6> id;
  const char* text;
};
constexpr Profile kProfiles[] = {
    {{0x00, 0x1B, 0x19, 0x00, 0x02, 0x00}, "Peer-to-Peer"},
    {{0x00, 0x1B, 0x19, 0x03, 0x01, 0x00}, "High-Accuracy"},
    {{0x00, 0x00, 0x5E, 0x00, 0x01, 0x00}, "Enterprise"},
    {{0x00, 0x19, 0xA7, 0x00, 0x01, 0x00}, "Telecom 2008"},
    {{0x00, 0x19, 0xA7, 0x02, 0x01, 0x00}, "ITU-I G.8275.2"},
    {{0x00, 0x19, 0x17, 0x00, 0x01, 0x02}, "ITU-I G.8265.1"},
    {{0x00, 0x80, 0xC2, 0x00, 0x01, 0x00}, "802.1AS"},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "Unspecified"},
};

constexpr Named kMessageTypes[] = {
    {0, "Sync"},           {1, "Delay Request"},  {2, "Peer Delay Request"},
    {3, "Peer Delay Response"}, {6, "Invalid"},   {8, "Sync Follow-up"},
    {9, "Delay Response"}, {10, "Peer Delay Response Follow-up"},
    {11, "Announce"},      {12, "Signaling"},     {13, "Management"},
};

// Indexed directly by management identifiers 0x0000 to 0x0007.
constexpr const char* kManagementGeneral[] = {
    "Null",       "ClockDescription", "UserDescription", "SaveInNVStorage",
    "ResetNVStorage", "Initialize",   "FaultLog",        "FaultLogReset"};

// Entry i is identifier 0x2000 + i, so the 34 entries cover 0x2000 to 0x2021.
constexpr const char* kManagementDataSets[] = {
    "DefaultDS",
    "CurrentDS",
    "ParentDS",
    "TimePropertiesDS",
    "PortDS",
    "Priority1",
    "Priority2",
    "Domain",
    "SlaveOnly",
    "LogAnnounceInterval",
    "AnnounceReceiptTimeout",
    "LogSyncInterval",
    "Version",
    "EnablePort",
    "DisablePort",
    "TimeOfDay",
    "ClockAccuracy",
    "UTCProperties",
    "Traceability",
    "Timescale",
    "UnicastNegotiationEnabled",
    "PathTraceList",
    "PathTraceEnable",
    "GMClusterTable",
    "UnicastMasterTable",
    "UnicastMasterTableMaxSize",
    "AcceptableMasterTable",
    "AcceptableMasterTableEnabled",
    "AcceptableMasterTableMaxSize",
    "AltMaster",
    "AltTimeOffsetEnabled",
    "AltTimeOffsetName",
    "AltTimeOffsetMaxKey",
    "AltTimeOffsetProperties",
};

// Searched only after the general and data-set runs miss, and before the range checks.
constexpr Named kManagementOthers[] = {
    {0x6000, "DelayMechanism"},
    {0x6001, "LogMinPdelayRequestInterval"},
    {0x21FE, "PTPMon Request"},
    {0x21FF, "PTPMon Response"},
    {0x2200, "MTIE Request"},
    {0x2201, "MTIE Response"},
    {0x2202, "Clock Offset Request"},
    {0x2203, "Clock Offset Response"},
    {0x3000, "ExtPortConfig"},
    {0x3001, "MasterOnly"},
    {0x3002, "HoldoverUpgrade"},
    {0x3003, "ExtPortConfigPortDS"},
    {0xDEED, "KeysetProperties"},
    {0xDEEE, "AllowedMasterList"},
    {0xDEEF, "ChronwellProperties"},
};

// Indexed from 1: error 1 is "Too big" and error 6 is "Not supported".
constexpr const char* kManagementErrors[] = {"Too big",      "Unknown ID",   "Wrong length",
                                             "Wrong value",  "Not settable", "Not supported"};

// Indexed from 0, so the reason code is the entry number; 0 means the packet was accepted.
constexpr const char* kRejectReasons[] = {
    "Message allowed",
    "Packet structure ID unknown",
    "Message is not PTPv2",
    "Insufficient length for message type",
    "Message exceeds maximum size",
    "Message addressed to wrong domain",
    "Unsupported message type",
    "Sender is self portIdentity",
    "Not on list of acceptable masters",
    "Not from our current parent",
    "Not applicable in current state",
    "Only applicable when Master",
    "Not applicable when Master",
    "Only applicable when Slave",
    "Not addressed to our portIdentity",
    "E2E delay mechanism unsupported",
    "P2P delay mechanism unsupported",
    "The alternateMasterFlag is set",
    "Follow-up without two-step sync",
    "Follow-up without two-step pDelay",
    "Message is a duplicate",
    "Duplicate node on network",
    "Too many stepsRemoved",
    "Not PTP timeScale",
    "Insufficient clockClass",
    "Insufficient clockQuality",
    "Insufficient timeSource",
    "Announce interval expired",
    "Insufficient announces",
    "Sync interval expired",
    "Missing sync message",
    "Missing sync follow-up",
    "Sync timestamp invalid",
    "Message is not PTPv3",
    "Multicast messages not supported",
    "Unicast messages not supported",
    "Telecom Profile lease failure",
    "v2.0 Domain must be 0-127 only",
    "v2.1 SdoId doesn't match",
    "v2.1 SdoId invalid in this context",
    "v2.1 SdoId/domain combination invalid",
    "Authentication failure",
};

// Indexed from 1; reason 0 lies outside the run and reads "Internal".
constexpr const char* kLostMasterReasons[] = {
    "Did not see announce packet", "Did not see sync packet", "Did not see sync follow-up packet",
    "Calibration failed",          "Power resume",            "Telecom master terminated lease",
    "IPs removed"};

constexpr const char* kQueryStatuses[] = {
    "n/a",           "Waiting",           "Success",       "Timed out",   "Not supported",
    "Wrong packet size", "Out of bounds", "Invalid response", "Invalid data"};

// Failure codes 1 to 15 map to entries 0 to 14.
constexpr const char* kAuthFailures[] = {
    "Missing",          "SPP not known",      "KeyID not known", "KeyID not trusted",
    "Hash does not match", "Type not supported", "TLV wrong length", "Gen Fail 1",
    "Gen Fail 2",       "Gen Fail 3",         "Gen Fail 4",      "Gen Fail 5",
    "Gen Fail 6",       "Gen Fail 7",         "Gen Fail 8"};

// Ten states, 0 to 9; PtpPortStateName handles 15 before the lookup.
constexpr const char* kPortStates[] = {"Offline",   "Initializing", "Faulty",  "Disabled",
                                       "Listening", "Pre-Master",   "Master",  "Passive",
                                       "Calibrating", "Slave"};

// 1970-01-01 less 1601-01-01, in seconds.
constexpr int64_t kUnixEpochSeconds = 11644473600;
constexpr int64_t kHundredNsPerSecond = 10000000;

}  // namespace

const char* PtpPortStateName(uint8_t state) {
  // 15 is tested first because it lies outside the run of ten; any other value from 10 up gives
  // "Unknown".
  if (state == 15) return "Invalid";
  return FromRun(kPortStates, 0, state, "Unknown");
}

const char* PtpClockClassName(uint8_t clockClass) {
  // nullptr as the fallback separates a missing row from a found one, so the Telecom range can be
  // tried next. For example, 81 gives "Telecom Unknown" and 111 gives "unknown".
  const char* text = Find(kClockClasses, clockClass, nullptr);
  if (text) return text;
  return clockClass >= 80 && clockClass <= 110 ? "Telecom Unknown" : "unknown";
}

const char* PtpClockAccuracyName(uint8_t accuracy) {
  // 0 is handled here because the run starts at 0x17; values 1 to 0x16 and above 0x31 give
  // "unknown".
  if (accuracy == 0) return "Any";
  return FromRun(kAccuracies, 0x17, accuracy, "unknown");
}

const char* PtpTimeSourceName(uint8_t timeSource) {
  return Find(kTimeSources, timeSource, "unknown");
}

const char* PtpIntervalName(int8_t logInterval) {
  // 127 is tested before the run because it lies outside -12..12; any other value outside that
  // range is "non-conformant".
  if (logInterval == 127) return "not specified";
  return FromRun(kIntervals, -12, logInterval, "non-conformant");
}

const char* PtpDelayMechanismName(uint8_t mechanism) {
  return Find(kDelayMechanisms, mechanism, "Unknown");
}

const char* PtpProfileName(const std::array<uint8_t, 6>& profileId) {
  for (const Profile& row : kProfiles) {
    if (row.id == profileId) return row.text;
  }
  return "Unknown";
}

const char* PtpMessageTypeName(uint8_t messageType) {
  return Find(kMessageTypes, messageType, "Unknown");
}

const char* PtpManagementIdName(uint16_t managementId) {
  // The order of checks settles overlaps: the two runs and the table first, then the ranges.
  // Anything left over, such as 0x0008 or 0xFFFF, reads "General".
  if (managementId <= 0x0007) return kManagementGeneral[managementId];
  if (const char* text = FromRun(kManagementDataSets, 0x2000, managementId, nullptr)) return text;
  if (const char* text = Find(kManagementOthers, managementId, nullptr)) return text;
  if (managementId >= 0x4000 && managementId <= 0x5FFF) return "TC";
  if (managementId >= 0xC000 && managementId <= 0xDFFF) return "Unknown";
  if (managementId >= 0xE000 && managementId <= 0xFFFE) return "AltProfile";
  return "General";
}

const char* PtpManagementErrorName(uint16_t managementErrorId) {
  // Codes 1 to 6 come from the run, and the ranges start at 0x0007 so they never shadow it. Code 0
  // and 0xFFFF reach "Unknown error".
  if (const char* text = FromRun(kManagementErrors, 1, managementErrorId, nullptr)) return text;
  if (managementErrorId == 0xFFFE) return "General error";
  if (managementErrorId >= 0x0007 && managementErrorId <= 0xBFFF) return "Reserved error";
  if (managementErrorId >= 0xC000 && managementErrorId <= 0xDFFF) return "Undefined error";
  if (managementErrorId >= 0xE000 && managementErrorId <= 0xFFFD) return "Alt Profile error";
  return "Unknown error";
}

// For example, identifier 0x2001 with error 2 gives "0x2001 - CurrentDS - Code 0x0002: Unknown
// ID".
std::string PtpManagementErrorText(uint16_t managementId, uint16_t managementErrorId) {
  return Format("0x%04X - %s - Code 0x%04X: %s", managementId, PtpManagementIdName(managementId),
                managementErrorId, PtpManagementErrorName(managementErrorId));
}

std::string PtpClockTypeText(uint8_t clockTypeHigh) {
  // Checked from the high bit down, so the names keep that order: 0xC0 gives "Ordinary/Boundary
  // clock".
  static constexpr Named kKinds[] = {
      {0x80, "Ordinary"}, {0x40, "Boundary"}, {0x20, "P2PTransparent"}, {0x10, "E2ETransparent"}};
  std::string text;
  for (const Named& kind : kKinds) {
    if (!(clockTypeHigh & kind.value)) continue;
    if (!text.empty()) text += "/";
    text += kind.text;
  }
  // " clock" is added once, after all the kind names, and the management bit follows after a
  // slash. So 0x88 gives "Ordinary clock/Management node" and 0x08 alone gives "Management node".
  if (!text.empty()) text += " clock";
  if (clockTypeHigh & 0x08) {
    if (!text.empty()) text += "/";
    text += "Management node";
  }
  // With none of the five bits set, as in 0x00 or 0x07, the text stays empty and the fallback is
  // returned.
  return text.empty() ? "Unknown clock type" : text;
}

const char* PtpRejectReasonName(uint8_t reason) {
  return FromRun(kRejectReasons, 0, reason, "Other reason");
}

const char* PtpLostMasterReasonName(uint8_t reason) {
  return FromRun(kLostMasterReasons, 1, reason, "Internal");
}

const char* PtpQueryStatusName(uint8_t status) {
  return FromRun(kQueryStatuses, 0, status, "Unknown");
}


// Order matters: 0 is N/A, 1 to 15 index kAuthFailures from 0, 16 and 17 name the hash, 18 to 23
// are a plain pass, and anything from 24 up is a warning.
PtpAuthResult PtpAuthResultName(uint8_t result) {
  if (result == 0) return {"N/A", TextRole::Normal};
  if (result <= 15) return {kAuthFailures[result - 1], TextRole::Warning};
  if (result == 16) return {"HMAC-SHA256-128", TextRole::Good};
  if (result == 17) return {"HMAC-SHA512-256", TextRole::Good};
  if (result <= 23) return {"Pass", TextRole::Good};
  return {"Unknown", TextRole::Warning};
}

std::string PtpPortIdentityText(const PtpPortIdentity& identity) {
  const auto& id = identity.clockIdentity;
  // The two suite identities share the suite's OUI in the first three octets and 0xFF in the next
  // four; the last octet picks which one it is.
  const bool suitePrefix = id[0] == ((kSuiteOui >> 16) & 0xFF) && id[1] == ((kSuiteOui >> 8) & 0xFF) &&
                           id[2] == (kSuiteOui & 0xFF) && id[3] == 0xFF && id[4] == 0xFF &&
                           id[5] == 0xFF && id[6] == 0xFF;
  std::string text;
  bool allOnes = true;
  for (uint8_t octet : id) allOnes = allOnes && octet == 0xFF;
  if (allOnes) {
    text = "AllClocks";
  } else if (suitePrefix && id[7] == 0xFF) {
    text = "AllManagers";
  } else if (suitePrefix && id[7] == 0xEF) {
    text = "AllChronwell";
  } else {
    // Any other identity prints as lower-case hex in groups of 3, 2 and 3 octets.
    text = Format("%02x%02x%02x-%02x%02x-%02x%02x%02x", id[0], id[1], id[2], id[3], id[4], id[5],
                  id[6], id[7]);
  }
  // Port 0xFFFF reads ".AllPorts", port 0 adds nothing, and any other port is appended in decimal,
  // such as ".1".
  if (identity.portNumber == 0xFFFF) {
    text += ".AllPorts";
  } else if (identity.portNumber != 0) {
    text += Format(".%hu", identity.portNumber);
  }
  return text;
}

PtpTimestamp PtpTimestampFromWords(uint16_t low, uint16_t middle, uint16_t high,
                                   uint32_t nanoseconds) {
  // low holds bits 0-15, middle bits 16-31 and high bits 32-47. Words 1, 0, 0 give 1 second; words
  // 0, 0, 1 give 4294967296 seconds.
  return {uint64_t{low} | uint64_t{middle} << 16 | uint64_t{high} << 32, nanoseconds};
}

// Seconds beyond 48 bits are rejected first. After that, each step writes into fileTime and stops
// at the first overflow. For example, seconds 0, nanoseconds 150 and offset 37 give (0 +
// 11644473600) * 10^7 = 116444736000000000, plus 1, less 370000000, which is 116444735630000001.
int64_t PtpTimeToFileTime(const PtpTimestamp& time, int16_t utcOffset) {
  int64_t fileTime = 0;
  // 48 bits of seconds in 100-ns units overflow 64 bits from about 9.2e11 s (year 31000).
  if (time.seconds > (uint64_t{1} << 48) - 1 ||
      __builtin_add_overflow(static_cast<int64_t>(time.seconds), kUnixEpochSeconds, &fileTime) ||
      __builtin_mul_overflow(fileTime, kHundredNsPerSecond, &fileTime) ||
      __builtin_add_overflow(fileTime, int64_t{time.nanoseconds / 100}, &fileTime) ||
      __builtin_sub_overflow(fileTime, int64_t{utcOffset} * kHundredNsPerSecond, &fileTime)) {
    return kInvalidPtpFileTime;
  }
  return fileTime;
}

}  // namespace cw
