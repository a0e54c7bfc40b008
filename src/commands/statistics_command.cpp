/*
 * Runs the Stats command. It prints a heading, sends a three-word request to the named or default
 * local target and checks the reply's length and for a refusal status. It then decodes the record
 * and prints the body that the pure report functions build. The local clock and the reverse name
 * lookup go into StatsReportContext; only this handler touches the network and the console.
 */
#include "commands/statistics_command.h"

#include <vector>

#include "clock/system_clock.h"
#include "commands/statistics_report.h"
#include "common/byte_io.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "os/console.h"

namespace cw {
namespace {

constexpr uint32_t kStatsRecordVersion = 20210427;
constexpr size_t kMinimumReply = 4;

}  // namespace

uint32_t RunStatisticsReport(const StatisticsSettings& settings) {
  const std::string target =
      settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  Output().Heading("Stats on " + target);
  Output().Text("\n");
  // Flushed before the exchange, which may wait up to timeoutMs, so the heading is already out
  // while it waits.
  FlushOutput();

  ByteWriter request;
  // The machine serial, a zero word and the record version the decoder's layout belongs to.
  request.u32(MachineSerial()).u32(0).u32(kStatsRecordVersion);
  std::vector<uint8_t> reply(kStatsReplyCapacity);
  // Goes in as the buffer's capacity and is read afterwards as the number of bytes received.
  size_t length = reply.size();
  const bool tcp = settings.tcp;
  const uint32_t status =
      SendCW2Request(target, static_cast<uint8_t>(CW2MessageType::Stats), request.buffer().data(),
                     request.size(), reply.data(), length, settings.timeoutMs, nullptr, tcp);
  if (status != 0) return status;
  // Fewer than 4 bytes cannot even hold a status word. Over TCP this is reported as protocol not
  // supported rather than as a network error.
  if (length < kMinimumReply) {
    if (tcp) {
      Print("Versions prior to 5.2.b.20140101 did not support stats via tcp. The command was "
            "received, but ignored.\n");
      return status::kWsaProtoNoSupport;
    }
    Print("Received back only %u bytes; was expecting at least %u\n",
          static_cast<unsigned>(length), static_cast<unsigned>(kMinimumReply));
    return status::kUnexpectedNetError;
  }
  // A refusing service sends a status word where the record would be.
  const std::span<const uint8_t> data(reply.data(), length);
  if (const uint32_t word = RefusalStatus(data)) return word;

  StatsReportContext context;
  // The clock is read at once: the name look-ups below may take a while.
  context.now = static_cast<uint64_t>(UnixSecondsFromFileTime(SystemClock().Now()));
  context.targetName = target;
  const os::SocketAddress resolved = ResolveAddress(target);
  // An unresolved target leaves targetDnsName empty, and the name line is then printed with no
  // value.
  if (!resolved.empty()) context.targetDnsName = AddressToName(resolved);
  context.formatLocalDate = [](uint32_t seconds) {
    return CSystemClock::FormatUnixSeconds(seconds, true);
  };
  const std::string body = StatsReportBody(DecodeStatsRecord(data), context);
  Print("\nStats on %s\n%s\n", target.c_str(), body.c_str());
  return 0;
}

}  // namespace cw
