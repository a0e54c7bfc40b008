/*
 * Runs -ptpMasters. It shows the PTP statistics first and, only when they report PTP enabled and
 * running, fetches the master table from the same target, re-ages it against this machine's clock
 * and prints the report. The statistics record supplies the Announce receipt and Sync time-outs
 * for the aging, and the port state and current master for the report, so the two requests must
 * run in this order.
 */
#include "ptp/ptp_masters_command.h"

#include <vector>

#include "clock/system_clock.h"
#include "common/byte_io.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/transaction.h"
#include "ptp/ptp_master_table.h"
#include "ptp/ptp_masters_report.h"

namespace cw {
namespace {

// The request is this machine's serial followed by the two table selectors. `length` goes in as
// the buffer size and comes back as the reply's length.
uint32_t FetchTable(const std::string& target, const PtpStatsSettings& settings, PtpMasterTable& table) {
  ByteWriter request;
  request.u32(MachineSerial()).u32(kPtpMasterSelector1).u32(kPtpMasterSelector2);
  std::vector<uint8_t> reply(kPtpMasterTableSize, 0);
  size_t length = reply.size();
  const uint32_t status =
      SendCW2Request(target, static_cast<uint8_t>(CW2MessageType::Stats), request.buffer().data(), request.size(),
                     reply.data(), length, settings.timeoutMs, nullptr, settings.tcp);
  if (status != 0) return status;
  // A success that returned no bytes is treated as a time-out.
  if (length == 0) return status::kWsaTimedOut;
  return ReadPtpMasterTable(std::span<const uint8_t>(reply.data(), length), table);
}

}  // namespace

uint32_t ShowPtpMasters(const PtpMastersSettings& settings) {
  PtpStatsShown shown;
  if (uint32_t status = ShowPtpStats(settings.stats, true, shown)) return status;
  // PTP disabled or stopped: the statistics alone are the result, and it is a success.
  if (!shown.record.enabled || !shown.record.running) return 0;

  Output().Text("\n");
  Output().Heading(Format("PTP Masters seen by %s", shown.target.c_str()));
  Output().Text("\n");
  // Flushing shows the heading before the wait for the second reply.
  Output().Flush();

  PtpMasterTable table;
  if (uint32_t status = FetchTable(shown.target, settings.stats, table)) return status;
  // This one `now` is used both for the aging and for the report's time since the last Sync, so
  // the two agree.
  const uint64_t now = SystemClock().Now();
  if (uint32_t status = AgePtpMasterTable(now, shown.record.announceReceiptTimeout, shown.record.syncTimeout, table)) {
    return status;
  }
  const PtpMastersView view{.localPortState = shown.record.portState,
                            .currentMaster = shown.record.master,
                            .now = now,
                            .noExpired = settings.noExpired};
  Output().Emit(PtpMastersReportText(table, view));
  return 0;
}

}  // namespace cw
