/*
 * VersionOnly succeeds at once, and Hammer answers not supported for every record.
 */
#include "app/command_handlers.h"

#include "common/win_status.h"

namespace cw {

uint32_t VersionOnly(const CheckSettings&) { return status::kSuccess; }
uint32_t Hammer(const CheckSettings&) { return status::kNotSupported; }

}  // namespace cw
