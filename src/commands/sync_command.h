#pragma once
// The sync request as a command: master discovery, the directed request, and following the
// service's statistics until its correction shows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commands/sync_request.h"

namespace cw {

// What the sync request reads from the command line.
struct SyncSettings {
  std::string target;  // empty: find the master first
  uint32_t timeoutMs = 2000;
  bool tcp = false;
  bool wait = false;
  uint32_t waitSeconds = 0;
};

// The network and the pauses of the sync request, so its steps can be followed without one.
struct SyncNetwork {
  // The master discovery: 0 and the master's name, or the exchange's status.
  std::function<uint32_t(std::string& master)> findMaster;
  // One directed request to `target` with `payload`; `reply` holds what arrived (at most
  // `capacity` bytes). Returns the exchange's status.
  std::function<uint32_t(const std::string& target, uint8_t messageType,
                         std::span<const uint8_t> payload, size_t capacity,
                         std::vector<uint8_t>& reply)>
      request;
  std::function<void(uint32_t milliseconds)> sleep;
  // A steady clock in milliseconds: the wait is measured in time, not in passes.
  std::function<uint64_t()> nowMs;
  uint32_t requesterSerial = 0;
};

// The master search waits this long for the first answer.
inline constexpr uint32_t kMasterSearchTimeoutMs = 500;

// Broadcasts Discover Master and takes the first answer's name: 0 and the name, or the exchange's
// status (10060 when nobody answered).
uint32_t FindMaster(std::string& name);

// The whole command: messages on standard output, the exit status as the result.
uint32_t RunSyncWith(const SyncSettings& settings, const SyncNetwork& network);

// The handler: the settings of the command line, the real network.
uint32_t RunSync(const SyncSettings& settings);

}  // namespace cw
