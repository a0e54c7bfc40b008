#include "cwpeer/peer_sync.h"

namespace cwpeer {

void SyncLedger::Advance(const SyncBehaviour& how, uint64_t now) {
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
  bool accepted = how.reply.size() >= 3 && (how.reply[0] | 0x20) == 'a' &&
                  (how.reply[1] | 0x20) == 'c' && (how.reply[2] | 0x20) == 'k';
  if (accepted && !due) {
    // Milliseconds to 100-ns units; a negative delay completes at the next look.
    due = now + static_cast<uint64_t>(how.delayMs > 0 ? how.delayMs : 0) * 10000u;
  }
  return reply;
}

}  // namespace cwpeer
