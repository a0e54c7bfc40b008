#pragma once
// What a simulated service does with a Sync request, and the statistics that show it: a sync
// queues a correction that completes a while later, and the statistics record (message type
// Stats) then carries its counters, delta and source. One ledger per identity (the service and
// each virtual node); the only state cwpeer keeps between requests.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cwpeer {

// How the queued correction turns out once it is due.
enum class SyncOutcome {
  Corrected,     // a correction: checks and corrections grow
  WithinLimits,  // a check that found the clock within limits: checks grow
  Failed,        // a check that failed: checks and errors grow
};

// Shared by every identity (command-line knobs).
struct SyncBehaviour {
  int64_t delayMs = 1500;  // from the Sync request to the correction
  SyncOutcome outcome = SyncOutcome::Corrected;
  int64_t deltaMs = 37;                  // the last delta the correction reports
  std::string source = "MASTERCLOCK";    // the last-time-set-from text it reports
  uint8_t protocol = 0;                  // TimeProtocolId it reports (0: CW2 over UDP)
  std::string reply = "ACK";             // the answer to a Sync request
};

// Statistics counters and the correction in waiting of one identity.
struct SyncLedger {
  int64_t checks = 3456;
  int64_t errors = 2;
  int64_t corrections = 12;
  int64_t lastDeltaMs = -4;
  std::string lastSetFrom = "Averaged Time";
  uint8_t lastProtocol = 0;
  uint64_t lastChecked = 0;  // FILETIME; 0 = not since start
  std::optional<uint64_t> due;  // FILETIME at which the queued correction completes
  // What state-changing requests left behind: a serial number changed by request (0: none).
  uint32_t changedSerial = 0;

  bool SyncInProgress() const { return due.has_value(); }
  // Completes a correction that is due by `now` (FILETIME of the identity's clock).
  void Advance(const SyncBehaviour& how, uint64_t now);
  // Queues a correction (one at a time) and returns the answer to the request.
  std::vector<uint8_t> QueueSync(const SyncBehaviour& how, uint64_t now);
};

// The older Stats request (the requester serial alone) has room for 547 bytes; the current one
// (serial, 0, the record version 20210427) for the 568-byte record with the precise delta.
inline constexpr size_t kStatsRecordSizeOld = 547;
inline constexpr uint32_t kStatsRecordVersion = 20210427;

// Brings any statistics record in line with the identity's ledger, so that whoever builds the
// record, a sync shows in it: the ledger advances first, then the last delta (and the precise
// delta where the record has one), the sync-in-progress flag, the last source and protocol and
// the three counters are written over the record's. A record longer than an older request has
// room for is cut to those 547 bytes, as a service answers older clients.
void ApplyLedgerToStats(std::span<const uint8_t> requestPayload, SyncLedger& ledger,
                        const SyncBehaviour& how, uint64_t now, std::vector<uint8_t>& record);

}  // namespace cwpeer
