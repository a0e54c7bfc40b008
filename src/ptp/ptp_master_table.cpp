#include "ptp/ptp_master_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/byte_io.h"
#include "common/win_status.h"
#include "cw2/refusal.h"

namespace cw {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 192;
constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr uint64_t kOneDay = 864'000'000'000;  // in file-time units
constexpr uint32_t kLongestAnnounceTimeout = 60;

PtpAuthBlock ReadAuthBlock(const ByteReader& r, size_t offset) {
  return {.result = r.u8(offset), .spp = r.u8(offset + 1), .keyId = r.u16(offset + 2)};
}

PtpAnnounceCopy ReadAnnounce(const ByteReader& r, size_t e) {
  PtpAnnounceCopy a;
  a.majorSdoId = r.u8(e + 80) >> 4;
  a.versionPtp = r.u8(e + 81) & 0x0F;
  a.minorVersionPtp = r.u8(e + 81) >> 4;
  a.domainNumber = r.u8(e + 84);
  a.minorSdoId = r.u8(e + 85);
  a.flags0 = r.u8(e + 86);
  a.flags1 = r.u8(e + 87);
  // The Announce's own authentication sits where messageTypeSpecific was, in another order.
  a.auth = {.result = r.u8(e + 99), .spp = r.u8(e + 98), .keyId = r.u16(e + 96)};
  for (size_t i = 0; i < a.sender.clockIdentity.size(); ++i) a.sender.clockIdentity[i] = r.u8(e + 100 + i);
  a.sender.portNumber = r.u16(e + 108);
  a.sequenceId = r.u16(e + 110);
  a.logMessageInterval = static_cast<int8_t>(r.u8(e + 113));
  // The last Sync's time sits where originTimestamp was.
  a.lastSync = PtpTimestampFromWords(r.u16(e + 114), r.u16(e + 116), r.u16(e + 118), r.u32(e + 120));
  a.currentUtcOffset = r.i16(e + 124);
  a.priority1 = r.u8(e + 127);
  a.clockClass = r.u8(e + 128);
  a.clockAccuracy = r.u8(e + 129);
  a.offsetScaledLogVariance = r.u16(e + 130);
  a.priority2 = r.u8(e + 132);
  for (size_t i = 0; i < a.grandmasterIdentity.size(); ++i) a.grandmasterIdentity[i] = r.u8(e + 133 + i);
  a.stepsRemoved = r.u16(e + 141);
  a.timeSource = r.u8(e + 143);
  return a;
}

PtpMasterEntry ReadEntry(const ByteReader& r, size_t e) {
  PtpMasterEntry m;
  m.status = r.u8(e + 2);
  m.lastAnnounceTime = r.u64(e + 8);
  m.sender = os::SocketAddress::FromWire(r.bytes(e + 16, os::kSocketAddressSize));
  m.interfaceIndex = r.u32(e + 44);
  m.local = os::SocketAddress::FromWire(r.bytes(e + 48, os::kSocketAddressSize));
  m.arrival = r.u8(e + 76);
  m.announce = ReadAnnounce(r, e);
  m.firstAnnounceTime = r.u64(e + 144);
  m.announcesReceived = r.u32(e + 152);
  m.secondsSinceLastAnnounce = r.i32(e + 156);
  m.syncsReceived = r.i32(e + 160);
  m.followUpsReceived = r.i32(e + 164);
  m.syncSequenceId = r.u16(e + 168);
  m.syncLogInterval = static_cast<int8_t>(r.u8(e + 170));
  for (size_t i = 0; i < kAuthSlotCount; ++i) m.auth[i] = ReadAuthBlock(r, e + 172 + 4 * i);
  return m;
}

// Whole seconds from `then` to `now` (file times), truncated toward zero and held to an int32.
// Peer times are any 64-bit value: the difference is taken on the magnitude, never wrapped.
int32_t ElapsedSeconds(uint64_t now, uint64_t then) {
  constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
  if (now >= then) return static_cast<int32_t>(std::min((now - then) / kFileTimeUnitsPerSecond, kMax));
  return -static_cast<int32_t>(std::min((then - now) / kFileTimeUnitsPerSecond, kMax));
}

// The Sync checks, for an entry that is still announcing on a table that carries Syncs.
uint8_t SyncStatus(const PtpMasterEntry& m, uint64_t now, uint32_t syncTimeoutSeconds, uint8_t status) {
  if (m.syncsReceived < 1) return kPtpMasterMissingSync;
  if (m.announce.twoStep() && m.followUpsReceived < 1) return kPtpMasterMissingFollowUp;
  const int64_t signedSyncTime = PtpMasterSyncFileTime(m);
  if (signedSyncTime < 0) return kPtpMasterSyncTimestampInvalid;
  const auto syncTime = static_cast<uint64_t>(signedSyncTime);
  if (syncTime <= now) {
    const uint64_t behind = now - syncTime;
    if (behind > uint64_t{syncTimeoutSeconds} * kFileTimeUnitsPerSecond) return kPtpMasterSyncTimedOut;
    if (behind > kOneDay) return kPtpMasterSyncTimestampInvalid;
  } else if (syncTime - now > kOneDay) {
    return kPtpMasterSyncTimestampInvalid;
  }
  return status;
}

// Statuses the tool itself can give: 0 and its own time-outs. Every other reason the service
// reported is kept as it is.
bool AgedByTool(uint8_t status) {
  return status == 0 || (status >= kPtpMasterAnnounceExpired && status <= kPtpMasterSyncTimestampInvalid);
}

void AgeEntry(PtpMasterEntry& m, uint64_t now, uint32_t receiptCount, uint32_t syncTimeoutSeconds,
              bool carriesSyncs) {
  const uint32_t timeout = AnnounceTimeoutSeconds(m.announce.logMessageInterval, receiptCount);
  const int32_t age = ElapsedSeconds(now, m.lastAnnounceTime);
  // An Announce stamped ahead of this clock is shown as just heard.
  m.secondsSinceLastAnnounce = std::max(age, 0);
  if (m.announcesReceived < 2) {
    if (m.status != kPtpMasterTelecomLeaseFailure) m.status = kPtpMasterInsufficientAnnounces;
    return;
  }
  if (!AgedByTool(m.status)) return;
  if (age > 0 && static_cast<uint32_t>(age) > timeout) m.status = kPtpMasterAnnounceExpired;
  if (m.status == kPtpMasterAnnounceExpired || !carriesSyncs) return;
  m.status = SyncStatus(m, now, syncTimeoutSeconds, m.status);
}

}  // namespace

uint32_t ReadPtpMasterTable(std::span<const uint8_t> bytes, PtpMasterTable& out) {
  out = PtpMasterTable{};
  if (bytes.size() == 4) {
    // A refusal. 0 names no failure and 87 a request the service does not know: neither may end
    // the command as a success with nothing shown.
    const uint32_t refusal = RefusalStatus(bytes);
    return refusal == 0 || refusal == status::kInvalidParameter ? status::kNotSupported : refusal;
  }
  const ByteReader r(bytes);
  if (bytes.size() != kPtpMasterTableSize || r.u32(0) != kPtpMasterTableSize) return status::kNotSupported;
  out.size = r.u32(0);
  out.version = r.u32(4);
  out.count = r.u32(8);
  for (size_t i = 0; i < kPtpMasterEntryCount; ++i) out.entries[i] = ReadEntry(r, kHeaderSize + i * kEntrySize);
  return 0;
}

uint32_t AnnounceTimeoutSeconds(int8_t logAnnounceInterval, uint32_t receiptCount) {
  if (logAnnounceInterval < 0) return std::min(receiptCount, kLongestAnnounceTimeout);
  // A whole number of seconds from here on; anything from 2^6 up already passes the cap for any
  // count of at least 1, so the shift stays within 64 bits.
  const uint64_t interval = uint64_t{1} << std::min<int>(logAnnounceInterval, 32);
  const uint64_t product = interval * receiptCount;  // at most 2^32 * (2^32 - 1)
  return static_cast<uint32_t>(std::min<uint64_t>(product, kLongestAnnounceTimeout));
}

uint32_t AgePtpMasterTable(uint64_t now, uint32_t announceReceiptTimeout, uint32_t syncTimeoutSeconds,
                           PtpMasterTable& table) {
  if (table.version < kPtpMasterTableFirstVersion || table.version > kPtpMasterTableSyncVersion ||
      table.count != kPtpMasterEntryCount) {
    return status::kInvalidDataType;
  }
  const bool carriesSyncs = table.version >= kPtpMasterTableSyncVersion;
  table.count = 0;
  for (PtpMasterEntry& m : table.entries) {
    if (!m.inUse()) continue;
    ++table.count;
    AgeEntry(m, now, announceReceiptTimeout, syncTimeoutSeconds, carriesSyncs);
  }
  std::stable_sort(table.entries.begin(), table.entries.end(), ComparePtpMasterEntries);
  return 0;
}

bool ComparePtpMasterEntries(const PtpMasterEntry& a, const PtpMasterEntry& b) {
  if (a.inUse() != b.inUse()) return a.inUse();
  if (a.hasBeenParent() != b.hasBeenParent()) return a.hasBeenParent();
  if (a.status != b.status) return a.status < b.status;
  return a.firstAnnounceTime < b.firstAnnounceTime;
}

int64_t PtpMasterSyncFileTime(const PtpMasterEntry& entry) {
  return PtpTimeToFileTime(entry.announce.lastSync, entry.announce.usableUtcOffset());
}

}  // namespace cw
