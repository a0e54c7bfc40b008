#pragma once
// The reply-display context of this machine: its serial, the clock's UTC date form, the address
// text of the targets module and the status texts.
#include <cstdint>

#include "commands/command_reply.h"

namespace cw {

ReplyContext MachineReplyContext(uint8_t messageType);

}  // namespace cw
