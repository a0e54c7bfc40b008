/*
 * Asks a time service, in one CW2 Stats exchange, for the telecom-profile slaves holding a unicast
 * lease from it, decodes the reply with ReadPtpSlaveTable and prints the text PtpSlavesReportText
 * builds from it. The heading is flushed before the wait, and any failure, from building the
 * request to decoding the reply, returns its status and shows no report.
 */
#include "ptp/ptp_slaves_command.h"

#include <vector>

#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "ptp/ptp_slave_table.h"
#include "ptp/ptp_slaves_report.h"

namespace cw {
namespace {

constexpr uint32_t kSlaveTableTimeoutMs = 2000;

}  // namespace

uint32_t ShowPtpTelecomSlaves(const PtpSlavesSettings& settings) {
  const std::string target = settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  Output().Heading(Format("PTP Telecom Slaves subscribed to %s", target.c_str()));
  Output().Text("\n");
  Output().Flush();

  // Zeroed: only the bytes that arrived are ever read, but nothing stale is left either.
  std::vector<uint8_t> reply(kPtpSlaveTableSize, 0);
  // The reply lands in the zeroed buffer, and only the first replyLength bytes of it are handed to
  // the decoder.
  CW2Transaction exchange(target, false, static_cast<uint8_t>(CW2MessageType::Stats), reply.data(), reply.size());
  for (uint32_t word : {MachineSerial(), kPtpSlaveSelector1, kPtpSlaveSelector2}) {
    if (uint32_t status = exchange.packet().AppendU32(word)) return status;
  }
  if (uint32_t status = exchange.Execute(kSlaveTableTimeoutMs)) return status;
  if (exchange.replyLength == 0) return status::kWsaTimedOut;
  PtpSlaveTable table;
  if (uint32_t status = ReadPtpSlaveTable(std::span<const uint8_t>(reply.data(), exchange.replyLength), table)) {
    return status;
  }
  Output().Text(PtpSlavesReportText(table));
  return 0;
}

}  // namespace cw
