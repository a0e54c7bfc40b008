#pragma once
// The table of PTP masters a time service has heard announcing (3088 bytes: a 16-byte header and
// 16 entries of 192 bytes, little-endian), decoded, re-aged against this machine's clock and
// sorted for the report. Pure: "now" is always passed in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/socket_address.h"
#include "ptp/vocabulary.h"

namespace cw {

inline constexpr size_t kPtpMasterTableSize = 3088;
inline constexpr size_t kPtpMasterEntryCount = 16;
inline constexpr uint32_t kPtpMasterTableFirstVersion = 20160701;
// From this version on the entries carry the Sync reception.
inline constexpr uint32_t kPtpMasterTableSyncVersion = 20160720;
// The two words behind the requester's serial in a Stats request for this table.
inline constexpr uint32_t kPtpMasterSelector1 = 20160701;
inline constexpr uint32_t kPtpMasterSelector2 = 20160720;

// Entry statuses the aging gives (the service's packet-rejection reasons).
inline constexpr uint8_t kPtpMasterAnnounceExpired = 27;
inline constexpr uint8_t kPtpMasterInsufficientAnnounces = 28;
inline constexpr uint8_t kPtpMasterSyncTimedOut = 29;
inline constexpr uint8_t kPtpMasterMissingSync = 30;
inline constexpr uint8_t kPtpMasterMissingFollowUp = 31;
inline constexpr uint8_t kPtpMasterSyncTimestampInvalid = 32;
inline constexpr uint8_t kPtpMasterTelecomLeaseFailure = 36;

// One authentication outcome: the check's result, the security parameter pointer, the key.
struct PtpAuthBlock {
  uint8_t result = 0;
  uint8_t spp = 0;
  uint16_t keyId = 0;
};

// The authentication blocks behind the Announce, in the order the report shows them.
enum PtpMasterAuthSlot : size_t { kAuthSync, kAuthFollowUp, kAuthDelayResp, kAuthPdelayResp,
                                  kAuthPdelayRespFollowUp, kAuthSlotCount };

// The master's last Announce as the service keeps it.
struct PtpAnnounceCopy {
  uint8_t majorSdoId = 0;
  uint8_t versionPtp = 0;
  uint8_t minorVersionPtp = 0;
  uint8_t domainNumber = 0;
  uint8_t minorSdoId = 0;
  uint8_t flags0 = 0;  // twoStepFlag ...
  uint8_t flags1 = 0;  // leap61, leap59, currentUtcOffsetValid ...
  PtpAuthBlock auth;   // in place of messageTypeSpecific
  PtpPortIdentity sender;
  uint16_t sequenceId = 0;
  int8_t logMessageInterval = 0;
  PtpTimestamp lastSync;  // in place of originTimestamp
  int16_t currentUtcOffset = 0;
  uint8_t priority1 = 0;
  uint8_t clockClass = 0;
  uint8_t clockAccuracy = 0;
  uint16_t offsetScaledLogVariance = 0;
  uint8_t priority2 = 0;
  std::array<uint8_t, 8> grandmasterIdentity{};
  uint16_t stepsRemoved = 0;
  uint8_t timeSource = 0;

  bool twoStep() const { return flags0 & 0x02; }
  bool leap61() const { return flags1 & 0x01; }
  bool leap59() const { return flags1 & 0x02; }
  bool utcOffsetValid() const { return flags1 & 0x04; }
  bool ptpTimescale() const { return flags1 & 0x08; }
  bool timeTraceable() const { return flags1 & 0x10; }
  bool frequencyTraceable() const { return flags1 & 0x20; }
  bool hasPdelayFollowUpAuth() const { return flags1 & 0x80; }
  // The UTC offset that turns the Sync time (TAI) into UTC: 0 unless the master says it is valid.
  int16_t usableUtcOffset() const { return utcOffsetValid() ? currentUtcOffset : 0; }
};

struct PtpMasterEntry {
  uint8_t status = 0;  // 0 accepted, else a packet-rejection reason
  uint64_t lastAnnounceTime = 0;  // file time
  os::SocketAddress sender;
  uint32_t interfaceIndex = 0;
  os::SocketAddress local;
  uint8_t arrival = 0;  // bits 0-1: 1 unicast, 2 broadcast, 3 multicast; 0x04 has been parent
  PtpAnnounceCopy announce;
  uint64_t firstAnnounceTime = 0;  // file time; 0: entry not in use
  uint32_t announcesReceived = 0;
  int32_t secondsSinceLastAnnounce = 0;  // written by the aging
  int32_t syncsReceived = 0;
  int32_t followUpsReceived = 0;
  uint16_t syncSequenceId = 0;
  int8_t syncLogInterval = 0;
  std::array<PtpAuthBlock, kAuthSlotCount> auth{};

  bool inUse() const { return firstAnnounceTime != 0 && announce.versionPtp != 0; }
  bool hasBeenParent() const { return arrival & 0x04; }
};

struct PtpMasterTable {
  uint32_t size = 0;
  uint32_t version = 0;
  uint32_t count = 0;  // 16 on arrival; the aging sets the number of entries in use
  std::array<PtpMasterEntry, kPtpMasterEntryCount> entries{};
};

// Decodes a reply. 0; a 4-byte reply → its status (0 and 87 become 50); any other length or a
// size field other than 3088 → 50. The version and count are judged by the aging.
uint32_t ReadPtpMasterTable(std::span<const uint8_t> bytes, PtpMasterTable& out);

// The seconds without an Announce after which a master counts as gone: `receiptCount` intervals
// of 2^logAnnounceInterval (rounded up to whole seconds, at least the count for sub-second
// intervals), never above 60.
uint32_t AnnounceTimeoutSeconds(int8_t logAnnounceInterval, uint32_t receiptCount);

// Re-ages the table against `now` (a file time): counts the entries in use, stores each one's
// seconds since its last Announce, gives the statuses of masters gone quiet (never clears one the
// service reported), then sorts. 1756 when the version or the count field is wrong.
uint32_t AgePtpMasterTable(uint64_t now, uint32_t announceReceiptTimeout, uint32_t syncTimeoutSeconds,
                           PtpMasterTable& table);

// Sort order: in use first, then former parents, then by status, then earliest first Announce.
bool ComparePtpMasterEntries(const PtpMasterEntry& a, const PtpMasterEntry& b);

// The file time of the entry's last Sync (UTC), or a negative value when it cannot be one.
int64_t PtpMasterSyncFileTime(const PtpMasterEntry& entry);

}  // namespace cw
