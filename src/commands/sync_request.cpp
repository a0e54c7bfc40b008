/*
 * Turns raw reply bytes into the master's name and the Sync verdict, and fixes the wait's limits
 * and its end, with no network involved.
 */
#include "commands/sync_request.h"

#include <algorithm>
#include <cctype>

namespace cw {

std::string MasterNameFromReply(std::span<const uint8_t> reply) {
  std::string name;
  // The loop ends at a NUL, the reply's end, or 127 characters.
  for (size_t i = 0; i < reply.size() && i + 1 < kMasterNameCapacity && reply[i] != 0; ++i) {
    name.push_back(static_cast<char>(reply[i]));
  }
  return name;
}

SyncAnswer ClassifySyncReply(std::span<const uint8_t> reply) {
  // A leading NUL is an empty text, so it counts as no response.
  if (reply.empty() || reply[0] == 0) return SyncAnswer::NoResponse;
  static const char kAck[] = "ACK";
  if (reply.size() < 3) return SyncAnswer::Declined;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(reply[i]) != kAck[i]) return SyncAnswer::Declined;
  }
  return SyncAnswer::Accepted;
}

uint32_t ClampSyncWaitSeconds(uint32_t seconds) { return std::clamp<uint32_t>(seconds, 5, 240); }

bool SyncFinished(const SyncCounters& before, const SyncCounters& now) {
  return now.corrections != before.corrections ||
         (now.errors == before.errors && now.checks != before.checks);
}

}  // namespace cw
