/*
 * Builds the display context for replies seen from this machine: its serial, plus callbacks that
 * turn Unix seconds into the clock's UTC text, raw wire addresses into address text, and statuses
 * into suite error text.
 */
#include "commands/reply_context.h"

#include "clock/system_clock.h"
#include "common/error_text.h"
#include "cw2/machine_serial.h"
#include "cw2/targets.h"

namespace cw {

ReplyContext MachineReplyContext(uint8_t messageType) {
  ReplyContext c;
  c.messageType = messageType;
  c.localSerial = MachineSerial();
  c.formatUnixUtc = [](uint32_t seconds) { return CSystemClock::FormatUnixSeconds(seconds, false); };
  c.addressText = [](std::span<const uint8_t> raw) {
    return AddressToText(os::SocketAddress::FromWire(raw), true, true);
  };
  c.statusText = [](uint32_t status) { return SuiteErrorText(status); };
  return c;
}

}  // namespace cw
