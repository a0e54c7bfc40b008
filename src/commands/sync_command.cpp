/*
 * Runs the sync command. With no target it first finds the master by broadcast, then reads the
 * target's statistics and sends the Sync request. When asked to wait, it polls the statistics once
 * a second until SyncFinished sees a correction or a clean check, or until the deadline passes.
 * RunSyncWith does every step through a SyncNetwork, so its order and messages can be followed
 * without a network. RunSync fills that struct with FindMaster, SendCW2Request, a real sleep and
 * the steady clock.
 */
#include "commands/sync_command.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <thread>

#include "commands/statistics_record.h"
#include "common/byte_io.h"
#include "common/installed_settings.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/refusal.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/transaction.h"
#include "cw2/xcast.h"

namespace cw {

namespace {

SyncCounters CountersOf(const StatsRecord& record) {
  return {record.errors, record.checks, record.corrections};
}

// One statistics read. A reply too short for any record (59, as the statistics report says of
// it), or a 4-byte status where the record was expected, is a failure with a non-zero status.
uint32_t ReadStats(const std::string& target, const SyncNetwork& network, StatsRecord& record) {
  ByteWriter payload;
  payload.u32(network.requesterSerial);
  std::vector<uint8_t> reply;
  uint32_t status = network.request(target, static_cast<uint8_t>(CW2MessageType::Stats),
                                    payload.buffer(), kSyncStatsReplyCapacity, reply);
  if (status != 0) return status;
  if (reply.size() < 4) return status::kUnexpectedNetError;
  // A reply that RefusalStatus reads as a refusal ends the read with that non-zero status instead
  // of being decoded as a record.
  if (uint32_t refusal = RefusalStatus(reply)) return refusal;
  record = DecodeStatsRecord(reply);
  return status::kSuccess;
}

}  // namespace

uint32_t RunSyncWith(const SyncSettings& settings, const SyncNetwork& network) {
  Output().Heading("Sync");
  Output().Text("\n");
  FlushOutput();

  std::string target = settings.target;
  if (target.empty()) {
    uint32_t status = network.findMaster(target);
    if (status != 0 || target.empty()) {
      Print("Master not found, and no server specified on the command line. Cannot queue sync "
            "request.\n");
      // A search that reported success but gave no name still fails with status::kWsaTimedOut, so
      // this path never exits with 0.
      return status != 0 ? status : status::kWsaTimedOut;
    }
  }
  // The master's name came from the network: shown as peer text, never obeyed.
  const std::string shown = PeerText(target);
  if (settings.target.empty()) Print("Master time controller on this segment is %s.\n", shown.c_str());

  StatsRecord record;
  if (uint32_t status = ReadStats(target, network, record); status != 0) {
    Print("Could not retrieve stats from %s.\n", shown.c_str());
    return status;
  }
  // These counters, read before the request, are the baseline every later read is compared with;
  // the same read also tells whether a sync is already running.
  const SyncCounters before = CountersOf(record);
  if (record.syncInProgress()) {
    Print("Sync already in progress on %s.\n", shown.c_str());
    return status::kSuccess;
  }

  std::vector<uint8_t> reply;
  uint32_t status = network.request(target, static_cast<uint8_t>(CW2MessageType::Sync), {},
                                    kSyncReplyCapacity, reply);
  // A failed exchange counts as no response whatever the buffer holds; only a successful one is
  // classified.
  SyncAnswer answer = status != 0 ? SyncAnswer::NoResponse : ClassifySyncReply(reply);
  if (answer == SyncAnswer::NoResponse) {
    Print("%s did not respond to the sync request.\n", shown.c_str());
    // An exchange that succeeded but came back empty or with a leading NUL has status 0, so it
    // exits with status::kWsaTimedOut.
    return status != 0 ? status : status::kWsaTimedOut;
  }
  if (answer == SyncAnswer::Declined) {
    Print("%s declined the sync request.\n", shown.c_str());
    return status::kAccessDenied;
  }
  Print("Sync request queued on %s.\n", shown.c_str());
  if (!settings.wait) return status::kSuccess;

  // A requested wait of 0 becomes 5 seconds and 300 becomes 240; the printed figure is the clamped
  // one.
  const uint32_t seconds = ClampSyncWaitSeconds(settings.waitSeconds);
  Print("Waiting up to %d seconds for successful sync...\n", static_cast<int>(seconds));
  FlushOutput();
  // Seconds of time: a service that is slow to answer each read must not stretch the wait.
  const uint64_t deadline = network.nowMs() + uint64_t{seconds} * 1000;
  for (;;) {
    network.sleep(1000);
    // Ctrl-C: the run ends here; whether the correction happened is not known.
    if (ProcessStopEvent().IsSet()) return status::kCancelled;
    // The loop reuses record, so after the break it holds the read that showed the sync finished,
    // which the final line prints.
    if (uint32_t read = ReadStats(target, network, record); read != 0) {
      Print("%s failed to provide intermediate results\n", shown.c_str());
      return read;
    }
    // With a baseline of 2 errors and 10 checks, a read of 2 errors and 11 checks ends the wait,
    // while 3 errors and 11 checks is a failed check and the polling goes on.
    if (SyncFinished(before, CountersOf(record))) break;
    // The deadline is tested after the read, so a read that finishes the sync just past the
    // deadline still counts as success.
    if (network.nowMs() >= deadline) {
      Print("%s did not finish correcting.\n", shown.c_str());
      return status::kTimeout;
    }
  }
  Print("%s corrected %" PRId64 " ms to match %s using %s.\n", shown.c_str(), record.lastDeltaMs,
        record.lastSetFrom.c_str(), TimeProtocolLongName(static_cast<int8_t>(record.lastProtocol)));
  return status::kSuccess;
}

uint32_t FindMaster(std::string& name) {
  name.clear();
  CXCast cast;
  // The bare Discover Master header goes to the installed IPv4 broadcast address on the CW2 port,
  // and the exchange stops at the first reply or after kMasterSearchTimeoutMs.
  cast.group = Installed().ipv4BroadcastAddress;
  cast.port = kCw2Port;
  cast.maximumReplies = 1;
  cast.receiveTimeout = kMasterSearchTimeoutMs;
  CW2Packet packet =
      CW2Packet::BareHeader(NewRequestId(), static_cast<uint8_t>(CW2MessageType::DiscoverMaster));
  uint32_t status = cast.Exchange(packet.data(), packet.size());
  if (status != 0) return status;
  if (cast.replies.empty()) return status::kWsaTimedOut;
  const CW2ReplyRecord& first = cast.replies.front();
  name = MasterNameFromReply(std::span<const uint8_t>(first.data.data(), first.byteCount));
  return status::kSuccess;
}

uint32_t RunSync(const SyncSettings& settings) {
  SyncNetwork network;
  network.findMaster = FindMaster;
  network.request = [&](const std::string& target, uint8_t type, std::span<const uint8_t> payload,
                        size_t capacity, std::vector<uint8_t>& reply) {
    // The buffer is sized to capacity before the call; length goes in as the room and comes back
    // as the byte count received.
    reply.assign(capacity, 0);
    size_t length = capacity;
    uint32_t status = SendCW2Request(target, type, payload.data(), payload.size(), reply.data(),
                                     length, settings.timeoutMs, nullptr, settings.tcp);
    // On success the reply shrinks to what arrived, never past capacity; on failure it is emptied
    // so no stale bytes remain.
    reply.resize(status == 0 ? std::min(length, capacity) : 0);
    return status;
  };
  network.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  network.nowMs = [] {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
  network.requesterSerial = MachineSerial();
  return RunSyncWith(settings, network);
}

}  // namespace cw
