/*
 * Keeps one identity's sync state. QueueSync answers a Sync request and schedules a correction,
 * Advance completes that correction once the identity's clock reaches its due time, and
 * ApplyLedgerToStats writes the resulting counters over a statistics record. Every entry point
 * calls Advance first, so a correction that is due shows before anything is read or queued.
 */
#include "cwpeer/peer_sync.h"

#include "common/byte_io.h"

namespace cwpeer {

void SyncLedger::Advance(const SyncBehaviour& how, uint64_t now) {
  // Nothing happens until a correction is queued and due; clearing due makes each correction count
  // only once.
  if (!due || now < *due) return;
  due.reset();
  lastChecked = now;
  ++checks;
  switch (how.outcome) {
    case SyncOutcome::Corrected:
      ++corrections;
      lastDeltaMs = how.deltaMs;
      lastSetFrom = how.source;
      lastProtocol = how.protocol;
      break;
    case SyncOutcome::WithinLimits:
      lastDeltaMs = how.deltaMs;
      break;
    case SyncOutcome::Failed:
      ++errors;
      break;
  }
}

std::vector<uint8_t> SyncLedger::QueueSync(const SyncBehaviour& how, uint64_t now) {
  Advance(how, now);
  std::vector<uint8_t> reply(how.reply.begin(), how.reply.end());
  if (reply.empty()) return {0};  // an empty text: the service took no notice
  // Accepted when the reply starts with "ack" in any case, since | 0x20 lowercases ASCII letters.
  // Only then, and only with no correction pending, is one queued; at the default 1500 ms it is
  // due 15,000,000 units later.
  bool accepted = how.reply.size() >= 3 && (how.reply[0] | 0x20) == 'a' &&
                  (how.reply[1] | 0x20) == 'c' && (how.reply[2] | 0x20) == 'k';
  if (accepted && !due) {
    // Milliseconds to 100-ns units; a negative delay completes at the next look.
    due = now + static_cast<uint64_t>(how.delayMs > 0 ? how.delayMs : 0) * 10000u;
  }
  return reply;
}

void ApplyLedgerToStats(std::span<const uint8_t> requestPayload, SyncLedger& ledger,
                        const SyncBehaviour& how, uint64_t now, std::vector<uint8_t>& record) {
  ledger.Advance(how, now);
  cw::ByteReader payload(requestPayload);
  const bool currentRequest = payload.has(8, 4) && payload.u32(8) == kStatsRecordVersion;
  // Without the version word at offset 8, a longer record is cut to 547 bytes and its size field
  // at 355 is lowered to match.
  if (!currentRequest && record.size() > kStatsRecordSizeOld) {
    record.resize(kStatsRecordSizeOld);
    if (cw::ByteReader(record).u32(355) > kStatsRecordSizeOld) {
      cw::ByteWriter w;
      w.buffer() = std::move(record);
      w.setU32(355, static_cast<uint32_t>(kStatsRecordSizeOld));
      record = std::move(w.buffer());
    }
  }
  if (record.size() < 355) return;  // not a statistics record
  cw::ByteWriter w;
  w.buffer() = std::move(record);
  w.setU64(24, static_cast<uint64_t>(ledger.lastDeltaMs));
  uint8_t flags = cw::ByteReader(w.buffer()).u8(92);
  w.setU8(92, static_cast<uint8_t>(ledger.SyncInProgress() ? flags | 0x02 : flags & ~0x02));
  // The field takes at most 62 characters of the source, then zeros, so the 63-byte field always
  // ends in a NUL.
  for (size_t i = 0; i < 63; ++i) {
    w.setU8(104 + i, i < ledger.lastSetFrom.size() && i < 62
                         ? static_cast<uint8_t>(ledger.lastSetFrom[i])
                         : 0);
  }
  w.setU8(167, ledger.lastProtocol);
  w.setU64(331, static_cast<uint64_t>(ledger.corrections));
  w.setU64(339, static_cast<uint64_t>(ledger.checks));
  w.setU64(347, static_cast<uint64_t>(ledger.errors));
  cw::ByteReader r(w.buffer());
  // Only a record reaching 560 bytes, with the word at 547 nonzero, gets this, so a record cut to
  // 547 skips it. A 37 ms delta becomes 37,000,000 in nanoseconds or 370,000 in 100 ns units.
  if (r.has(552, 8) && r.u32(547) != 0) {
    const int64_t perMs = (r.u8(551) & 1) ? 1000000 : 10000;  // nanoseconds or 100 ns
    w.setU64(552, static_cast<uint64_t>(ledger.lastDeltaMs * perMs));
  }
  record = std::move(w.buffer());
}

}  // namespace cwpeer
