#pragma once
// The time-zone report shown for a Query Timezone reply.
#include "commands/command_reply.h"
#include "commands/reply_fields.h"
#include "common/coloured_text.h"

namespace cw {

inline constexpr size_t kTimeZoneReplySize = 261;

void FormatTimeZoneReply(const ReplyContext& context, ReplyFields& fields, ColouredText& out);

}  // namespace cw
