/*
 * Judges one read of the PTP statistics record, taken from shared memory or from a UDP or TCP
 * reply, and decodes it at fixed little-endian offsets. ReadPtpStatsRecord first resets the
 * output, then rejects empty, refused, mis-sized or wrong-version input with a status. Only sound
 * input reaches Decode, so a failed read leaves a default record.
 */
#include "ptp/ptp_stats_record.h"

#include "common/byte_io.h"
#include "common/win_status.h"
#include "cw2/refusal.h"

namespace cw {
namespace {

// Eleven counter blocks of 48 bytes start at 120 and end at 648, where the master address begins.
constexpr size_t kCountersOffset = 120;
constexpr size_t kCounterBlockSize = 48;
constexpr size_t kMasterAddressOffset = 648;
constexpr size_t kMasterIdentityOffset = 676;
constexpr size_t kOwnIdentityOffset = 686;

PtpPortIdentity ReadIdentity(const ByteReader& r, size_t offset) {
  PtpPortIdentity id;
  for (size_t i = 0; i < id.clockIdentity.size(); ++i) id.clockIdentity[i] = r.u8(offset + i);
  id.portNumber = r.u16(offset + 8);
  return id;
}

PtpCounterBlock ReadCounters(const ByteReader& r, size_t offset) {
  PtpCounterBlock b;
  b.bytesIn = r.i64(offset);
  b.lastInFileTime = r.u64(offset + 8);
  b.packetsIn = r.u32(offset + 16);
  b.bytesOut = r.i64(offset + 24);
  b.lastOutFileTime = r.u64(offset + 32);
  b.packetsOut = r.u32(offset + 40);
  return b;
}

void Decode(const ByteReader& r, PtpStatsRecord& out) {
  out.enabled = r.u8(8) != 0;
  out.running = r.u8(9) != 0;
  out.portState = r.u8(12);
  out.delayMechanism = r.u8(13);
  out.currentDomain = r.u8(14);
  out.smoothing = r.u8(15);
  out.lostMasterTime = r.u32(18);
  out.queryStatus = r.u8(22);
  out.lostMasterReason = r.u8(23);
  // Only a byte of exactly 1 counts as dynamic, while enabled and running take any nonzero byte.
  out.dynamicDomain = r.u8(34) == 1;
  out.flags = r.u8(36);
  out.syncTimeout = r.u32(52);
  out.delayRequestInterval = r.u32(56);
  out.announceTimeout = r.u32(60);
  out.announceReceiptTimeout = r.u32(64);
  out.delta = r.i64(104);
  out.delay = r.u64(112);
  for (size_t i = 0; i < kPtpCounterBlockCount; ++i) {
    out.counters[i] = ReadCounters(r, kCountersOffset + i * kCounterBlockSize);
  }
  out.masterAddress = os::SocketAddress::FromWire(r.bytes(kMasterAddressOffset, os::kSocketAddressSize));
  out.master = ReadIdentity(r, kMasterIdentityOffset);
  out.own = ReadIdentity(r, kOwnIdentityOffset);
}

}  // namespace

uint32_t ReadPtpStatsRecord(std::span<const uint8_t> bytes, PtpStatsSource source,
                            PtpStatsRecord& out) {
  out = PtpStatsRecord{};
  const ByteReader r(bytes);
  const bool fromSection = source == PtpStatsSource::SharedMemory;
  // A copy of the section is always 696 bytes, so its length comes from its own size word. A
  // reply's length is the count of bytes that arrived.
  const size_t length = fromSection ? r.u32(0) : bytes.size();
  if (length == 0) return source == PtpStatsSource::Tcp ? status::kWsaConnReset : status::kWsaTimedOut;
  if (!fromSection && length == 4) {
    // A refusal. A bad parameter (87) or a word that names no failure at all (0) means the
    // service does not support this request: never success with nothing shown.
    const uint32_t refusal = RefusalStatus(bytes);
    return refusal == 0 || refusal == status::kInvalidParameter ? status::kNotSupported : refusal;
  }
  // The size word must match too: a 696-byte reply whose first word is 700 still gives 50.
  if (length != kPtpStatsRecordSize || bytes.size() != kPtpStatsRecordSize ||
      r.u32(0) != kPtpStatsRecordSize) {
    return status::kNotSupported;
  }
  if (r.u32(4) != kPtpStatsRecordVersion) return status::kInvalidDataType;
  Decode(r, out);
  return 0;
}

}  // namespace cw
