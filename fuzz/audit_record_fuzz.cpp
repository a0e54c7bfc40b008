// Any reply bytes through the audit record parser (native and legacy forms) and its display,
// and through every other reply display of a single command (first byte picks the type).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/audit_record.h"
#include "commands/command_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> reply(data, size);
  cw::ReplyContext context;
  context.localSerial = 0x12345678;
  context.formatUnixUtc = [](uint32_t s) { return std::to_string(s); };
  context.addressText = [](std::span<const uint8_t> a) { return std::to_string(a.size()); };
  context.statusText = [](uint32_t s) { return std::to_string(s); };

  context.messageType = 200;
  const cw::ReplyDisplay audit = cw::FormatCommandReply(context, "fuzz", reply);
  const bool parsed = cw::ParseAuditReply(reply).has_value();
  if (parsed != (audit.status == 0)) __builtin_trap();

  if (size > 0) {
    context.messageType = data[0];
    (void)cw::FormatCommandReply(context, "fuzz", reply.subspan(1));
  }
  return 0;
}
