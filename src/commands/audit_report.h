#pragma once
// The display of a machine audit record (the Audit Data reply).
#include <cstdint>
#include <span>
#include <string>

#include "commands/audit_record.h"
#include "commands/command_reply.h"
#include "common/coloured_text.h"

namespace cw {

// "Server, Manager, ..." from the installed-components word; "Unknown" unless bit 15 is set.
std::string ComponentsText(uint16_t components);
// The platform line of the display, at most 63 characters.
std::string AuditPlatformText(const AuditRecord& record);

void FormatAuditRecord(const ReplyContext& context, const AuditRecord& record, ColouredText& out);

// The body for an Audit Data reply: the record, or "Response not recognized" with status 1756
// for a reply that is neither a native nor a legacy record.
uint32_t FormatAuditReply(const ReplyContext& context, std::span<const uint8_t> reply,
                          ColouredText& out);

}  // namespace cw
