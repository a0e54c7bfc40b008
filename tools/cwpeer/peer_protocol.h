#pragma once
// cwpeer's side of CW2: parse one request packet and build the reply a time service gives.
// Written from the protocol's tables on its own, independent of the client code in src/cw2, so
// that a layout mistake on either side shows up as a failed exchange in the end-to-end tests.
// Pure logic: no sockets, no clock; the caller supplies the current time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cwpeer/peer_fetch.h"
#include "cwpeer/peer_blocklist.h"
#include "cwpeer/peer_sync.h"

namespace cwpeer {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kMaxPacket = 1536;
inline constexpr uint8_t kFlagsAuthenticated = 2;
inline constexpr uint32_t kSerialKeyId = 0xE53DEBAC;
inline constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in FILETIME

// Message types cwpeer knows by number.
namespace type {
inline constexpr uint8_t kNoop = 0;
inline constexpr uint8_t kFiletime = 1;
inline constexpr uint8_t kSystemtime = 2;
inline constexpr uint8_t kSync = 3;
inline constexpr uint8_t kVersion = 4;
inline constexpr uint8_t kLocaltime = 7;
inline constexpr uint8_t kDiscoverMaster = 10;
inline constexpr uint8_t kDiscoverSlave = 11;
inline constexpr uint8_t kDiscoverIndie = 12;
inline constexpr uint8_t kDiscoverAny = 13;
inline constexpr uint8_t kDiscoverPulse = 14;
inline constexpr uint8_t kQueryTimezone = 6;
inline constexpr uint8_t kMessage = 102;
inline constexpr uint8_t kStats = 128;
inline constexpr uint8_t kResetStatistics = 129;
inline constexpr uint8_t kChangeSerial = 205;
inline constexpr uint8_t kSetSlew = 150;
inline constexpr uint8_t kGetSlew = 151;
inline constexpr uint8_t kAuditTrigger = 202;
inline constexpr uint8_t kRemoteScan = 199;
inline constexpr uint8_t kAuditData = 200;
inline constexpr uint8_t kReloadParameters = 206;
}  // namespace type

struct Request {
  uint32_t requestId = 0;
  uint8_t messageType = 0;
  uint8_t flags = 0;
  uint16_t lengthField = 0;
  std::span<const uint8_t> packet;   // header and payload, cut to the length field
  std::span<const uint8_t> payload;  // behind the header
};

// Accepts a datagram (or the bytes of a TCP request) as a request: at least the 8-byte header,
// a length field of 0 (bare broadcast header: the packet is what arrived) or of 8..1536 and not
// beyond what arrived. Anything else is not a request and gets no answer.
bool ParseRequest(std::span<const uint8_t> bytes, Request& out);

// How many bytes a TCP request needs in total once its header is in: 0 when the header shows
// it can never be a request (cwpeer then closes the connection).
size_t ExpectedRequestSize(std::span<const uint8_t> header);

// The statistics record a service sends: with the per-transport counters of current services, or
// the shorter record of older ones (no extended counters).
enum class StatsForm { Extended, Basic };

// One source entry of the audit record: protocol, the 24-byte socket address (family u16, port
// big-endian, address) and the source's stratum.
struct AuditSourceSpec {
  uint8_t protocol = 0;
  std::array<uint8_t, 24> address{};
  uint8_t stratum = 0;
  int64_t delta = 0;  // 100-ns units
};
inline constexpr size_t kMaxAuditSources = 8;

// Who answers: the service itself or one of its virtual nodes.
struct Identity {
  std::string name = "CWPEER";
  uint32_t serial = 0x1234ABCD;
  uint32_t role = 3;  // Indp. Server
  std::string version = "5.2.b.20240101";
  uint64_t versionNumber = 5220240101ull;
  int64_t offset = 0;  // added to the true time, 100-ns units
  uint32_t installDate = 1704067200;  // 2024-01-01
  // Counters and queued correction behind Sync and Stats; each identity needs its own.
  std::shared_ptr<SyncLedger> ledger = std::make_shared<SyncLedger>();
  StatsForm statsForm = StatsForm::Extended;
  // 80 ('P'): the 624-byte audit record; 36 or lower: the 302-byte record of older services.
  uint8_t auditVersion = 80;
  std::string zone = "utc";  // a name of ZoneNames()
  bool clockUnset = false;   // the Filetime reply's time is 0
  std::string category = "Uncategorized";
  bool windows = false;     // the audit record describes a Windows node instead of a CWLinux one
  bool plainLinux = false;  // ... or a Linux node that is not CWLinux
  // Server-kind word bits: 25 read-only, 24 password-protected (CWLinux protection).
  uint32_t protectionBits = 0;
  // The serial now in force: the configured one until a request changed it.
  uint32_t currentSerial() const { return ledger && ledger->changedSerial ? ledger->changedSerial : serial; }
  // What the audit record says about where the time came from (--last-set-from, --audit-source,
  // --stratum) and the leap indicator of the audit record and the Filetime reply (--leap).
  std::string lastSetFrom = "Averaged Time";
  std::vector<AuditSourceSpec> auditSources;  // empty: the two averaged sources of Behaviour
  uint8_t stratum = 2;
  uint8_t leap = 0;  // 0 none, 1 insert, 2 delete, 3 alarm
};

// Behaviour shared by every identity.
struct Behaviour {
  std::optional<uint32_t> statusForAll;  // answer every request with this 4-byte status
  std::map<uint8_t, uint32_t> statusForType;
  bool checkAuthentication = true;
  uint32_t authenticationStatus = 5;  // access denied
  bool wrongAuditRequestId = false;
  // The time sources the audit record names: on this machine unless asked otherwise, so that a
  // command following them never sends packets off the machine.
  std::array<uint8_t, 4> auditSourceV4{127, 0, 0, 1};
  std::array<uint8_t, 16> auditSourceV6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  SyncBehaviour sync;
  // Stats requests whose payload after the serial begins with the u32 key get the bytes as
  // they are (--stats-reply), whatever their size.
  std::map<uint32_t, std::vector<uint8_t>> statsReplies;
  BlockListBehaviour blockList;
  // The serial a Change Serial Number request (205) gives the service (--new-serial).
  uint32_t newSerial = 0x5EED0205;
  // Replies of a message type cut to this many bytes (--truncate TYPE=N), as an older or broken
  // service sends them.
  std::map<uint8_t, size_t> truncateForType;
  // Replies of these message types get a header that is not the request's (--mangle-header).
  std::set<uint8_t> mangleHeaderForType;
  FetchBehaviour fetch;
};

// What a reply layout sees: the request, who answers and how, and the identity's own clock
// (true time plus its offset) as FILETIME.
struct AnswerContext {
  const Request& request;
  const Identity& who;
  const Behaviour& how;
  uint64_t now;
};
using AnswerFn = std::optional<std::vector<uint8_t>> (*)(const AnswerContext&);

// The report layouts (peer_reports.cpp): time zone, slew, audit trigger and the legacy audit
// record. Null for a type they do not cover.
AnswerFn ReportAnswer(uint8_t messageType);
std::optional<std::vector<uint8_t>> LegacyAuditData(const AnswerContext& c);
// The identity's audit record (the one Audit Data answers with).
std::vector<uint8_t> AuditRecordFor(const AnswerContext& c);

// The time zones cwpeer can claim to be in.
struct ZoneSpec {
  const char* key;
  const char* baseName;
  const char16_t* standardName;
  const char16_t* daylightName;
  int32_t bias;  // minutes, UTC = local + bias
  int32_t standardBias;
  int32_t daylightBias;
  uint16_t standardDate[8];  // SYSTEMTIME of the change to standard time; month 0: none
  uint16_t daylightDate[8];
  uint32_t dstStatus;  // 1 standard time in force, 2 daylight time
};
const ZoneSpec* FindZone(const std::string& key);
const char* ZoneNames();  // for the usage text
// Minutes to add to UTC for the zone's local time now.
int32_t ZoneOffsetMinutes(const ZoneSpec& zone);

// The reply bytes, or nothing when a service stays silent (unknown type, a discovery for another
// role, an unparsable request). `now` is the true current time as FILETIME.
std::optional<std::vector<uint8_t>> Answer(const Request& request, const Identity& who,
                                           const Behaviour& how, uint64_t now);

// The 16-byte digest a peer expects in an authenticated request: MD5 of the peer's serial as
// "%04X-%04X" followed by `covered`.
std::vector<uint8_t> SerialDigest(uint32_t serial, std::span<const uint8_t> covered);

// The answers to the requests that change a service (peer_service_requests.cpp): the statistics
// reset (129) clears the counters and answers with the statistics; a serial change (205) answers
// the header, 0 and the new serial; the "resettimings" message (102) answers a 4-byte 0.
std::optional<std::vector<uint8_t>> ResetStatisticsAnswer(const AnswerContext& c);
std::optional<std::vector<uint8_t>> ChangeSerialAnswer(const AnswerContext& c);
std::optional<std::vector<uint8_t>> MessageAnswer(const AnswerContext& c);

// Calendar fields of a FILETIME, for the SYSTEMTIME layouts.
struct CivilTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
CivilTime ToCivil(uint64_t filetime);

}  // namespace cwpeer
