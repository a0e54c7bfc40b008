/*
 * Runs the block-list command. It names the target (this machine's default when none is given) and
 * sends the Stats request, then either prints the clear outcome or reads, sorts and prints the
 * table. The functions in block_list do all the decoding; this code does the exchange, the
 * headings and the output. ShowBlockList returns the status of whichever path ran.
 */
#include "commands/block_list_command.h"

#include <vector>

#include "commands/block_list.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "os/clock.h"

namespace cw {
namespace {

uint32_t Exchange(const std::string& target, bool clear, bool tcp, std::vector<uint8_t>& reply) {
  const std::vector<uint8_t> request = BlockListRequest(MachineSerial(), clear);
  // `reply` is resized to `length` after the call, so whatever length the call leaves there
  // becomes the reply's size, which ReadBlockList uses to bound its entries.
  size_t length = reply.size();
  const uint32_t status =
      SendCW2Request(target, static_cast<uint8_t>(CW2MessageType::Stats), request.data(), request.size(),
                     reply.data(), length, kBlockListTimeoutMs, nullptr, tcp);
  reply.resize(length);
  return status;
}

uint32_t Clear(const std::string& target) {
  Output().Heading(Format("Clear Denial-of-Service Blocked IPs on %s", target.c_str()));
  Output().Text("\n");
  // Room for a longer answer than "ACK", so a status word cannot be mistaken for a cut text.
  std::vector<uint8_t> reply(16);
  // Clearing always passes tcp as false, whatever the settings say.
  const uint32_t exchange = Exchange(target, true, false, reply);
  const ClearOutcome outcome = JudgeClearReply(reply, exchange);
  // A failed exchange or an empty reply is not answered: only the status is returned, and nothing
  // follows the heading.
  if (outcome.answered) {
    Output().Printf(outcome.status == 0 ? "Block list on %s cleared\n" : "Block list on %s could not be cleared\n",
                    target.c_str());
  }
  return outcome.status;
}

uint32_t Show(const std::string& target, const BlockListSettings& settings) {
  Output().Heading(Format("Denial-of-Service Blocked IPs on %s", target.c_str()));
  Output().Text("\n");
  // 40 header bytes plus 44*256 = 11304, so a reply of up to 256 entries fits.
  std::vector<uint8_t> reply(kBlockListReplyCapacity);
  const uint32_t exchange = Exchange(target, false, settings.tcp, reply);
  if (exchange != 0) return exchange;
  // An empty reply after a successful exchange reads as a connection reset over TCP and a timeout
  // over UDP.
  if (reply.empty()) return settings.tcp ? status::kWsaConnReset : status::kWsaTimedOut;
  BlockList list;
  const uint32_t status = ReadBlockList(reply, list);
  // The version mismatch is explained here and its status is still returned by the next check.
  if (status == kTableVersionNotSupported) {
    Output().Printf("Was expecting table version %u; got version %u: you need to upgrade\n",
                    kBlockListTableVersion, list.version);
  }
  if (status != 0) return status;
  // The local zone name is looked up only when local times are asked for.
  BlockListView view{settings.sortColumn, settings.local, settings.local ? os::LocalZoneName() : ""};
  Output().Emit(BlockListReport(list, view));
  Output().Flush();
  return 0;
}

}  // namespace

uint32_t ShowBlockList(const BlockListSettings& settings, bool clear) {
  const std::string target = settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  const uint32_t status = clear ? Clear(target) : Show(target, settings);
  Output().Flush();
  return status;
}

// Both entry points share ShowBlockList and differ only in the clear flag.
uint32_t RunBlockList(const BlockListSettings& settings) { return ShowBlockList(settings, false); }
uint32_t RunBlockListClear(const BlockListSettings& settings) { return ShowBlockList(settings, true); }

}  // namespace cw
