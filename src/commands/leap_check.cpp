/*
 * Reads a time server's leap-second indicator from its Filetime reply and shows it in colour.
 * LeapCheck sends a Filetime request carrying this machine's serial. After a time-out or a reset
 * it adds a hint about the port. JudgeLeapReply then turns the received bytes into a status and
 * coloured text, which LeapCheck emits.
 */
#include "commands/leap_check.h"

#include <vector>

#include "common/byte_io.h"
#include "common/leap_indicator_text.h"
#include "common/output_sink.h"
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

void AddIndicator(unsigned indicator, bool clockSet, ColouredText& out) {
  const LeapIndicatorLook look = LeapIndicatorText(indicator, clockSet);
  // Unlike the audit report, which only lists it, this check exists to read the indicator: a
  // node that gives none is shown as a fault.
  out.Add(look.colour ? look.colour : os::kColourError, look.text);
  out.Add("\n");
}

}  // namespace

// A refusal returns at once with empty text. Otherwise the reply must hold kLeapReplyMinimum bytes
// and a version at offset 81 of at least kLeapReportingVersion; 5220110500 gets the "does not
// support" line. The indicator is byte 89, and the clock counts as set when the 8-byte value at
// offset 8 is nonzero.
LeapVerdict JudgeLeapReply(std::span<const uint8_t> reply, const std::string& target) {
  LeapVerdict verdict;
  if ((verdict.status = RefusalStatus(reply)) != 0) return verdict;
  ByteReader r(reply);
  if (r.has(0, kLeapReplyMinimum) && r.u64(81) >= kLeapReportingVersion) {
    AddIndicator(r.u8(89), r.u64(8) != 0, verdict.text);
  } else {
    verdict.text.AddF("Machine %s does not support leap second reporting\n", target.c_str());
  }
  return verdict;
}

uint32_t LeapCheck(const LeapCheckSettings& settings) {
  const std::string target = settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  const char* transport = settings.tcp ? "tcp" : "udp";
  Output().Heading(Format("Checking leap flag on %s using %s...", target.c_str(), transport));
  Output().Text("\n");
  Output().Flush();
  ByteWriter payload;
  payload.u32(MachineSerial());
  std::vector<uint8_t> reply(kLeapReplyCapacity);
  size_t length = reply.size();
  const uint32_t status =
      SendCW2Request(target, static_cast<uint8_t>(CW2MessageType::Filetime), payload.buffer().data(),
                     payload.size(), reply.data(), length, settings.timeoutMs, nullptr, settings.tcp);
  // The hint is printed only for these two statuses, just before the failure is returned.
  if (status == status::kWsaTimedOut || status == status::kWsaConnReset) {
    Output().Printf("Make sure %s has port 9909/%s open, and is a Chronwell II Server\n", target.c_str(), transport);
  }
  if (status != 0) return status;
  // Shrinking to the received length makes the `has` check in JudgeLeapReply reject a short reply.
  reply.resize(length);
  const LeapVerdict verdict = JudgeLeapReply(reply, target);
  Output().Emit(verdict.text);
  Output().Flush();
  return verdict.status;
}

}  // namespace cw
