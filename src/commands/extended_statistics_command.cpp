/*
 * Asks a time service for its extended statistics record and prints it. The request carries this
 * machine's serial, kExtendedStatsVersion and 1. The reply is checked in turn for a transport
 * failure, an empty reply, a refusal and the record's shape. Only then do
 * DecodeExtendedStatsRecord and ExtendedStatsReportBody turn it into the report.
 */
#include "commands/extended_statistics_command.h"

#include <span>
#include <string>
#include <vector>

#include "commands/extended_statistics_record.h"
#include "common/byte_io.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "os/console.h"

namespace cw {
namespace {

constexpr uint32_t kExtendedStatsTimeoutMs = 2000;
constexpr uint32_t kErrorUnknownRevision = 1305;  // ERROR_UNKNOWN_REVISION

}  // namespace

uint32_t RunExtendedStatistics(const StatisticsSettings& settings) {
  const std::string target =
      settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  PrintColoured(os::kColourHeading, "NDIS and Packet Statistics on %s\n\n", target.c_str());
  FlushOutput();

  ByteWriter request;
  request.u32(MachineSerial()).u32(kExtendedStatsVersion).u32(1);
  std::vector<uint8_t> reply(kExtendedStatsRecordSize);
  size_t length = reply.size();
  const uint32_t status = SendCW2Request(
      target, static_cast<uint8_t>(CW2MessageType::Stats), request.buffer().data(), request.size(),
      reply.data(), length, kExtendedStatsTimeoutMs, nullptr, settings.tcp);
  if (status != 0) return status;
  // A zero-length reply with a zero status is reported as the transport's time-out.
  if (length == 0) return status::kWsaTimedOut;
  const std::span<const uint8_t> data(reply.data(), length);
  // A service without extended statistics refuses the request as an invalid parameter.
  if (const uint32_t word = RefusalStatus(data)) {
    return word == status::kInvalidParameter ? status::kNotSupported : word;
  }
  uint32_t shownSize = 0;
  // A reply of the wrong size or size field prints what came and returns kErrorUnknownRevision,
  // with no partial report.
  if (!IsExtendedStatsRecord(data, shownSize)) {
    Print("Unknown structure returned; size is %u bytes, was expecting %u\n", shownSize,
          static_cast<unsigned>(kExtendedStatsRecordSize));
    return kErrorUnknownRevision;
  }
  Print("%s", ExtendedStatsReportBody(DecodeExtendedStatsRecord(data)).c_str());
  return 0;
}

}  // namespace cw
