#pragma once
// A service refuses a request by answering with nothing but its 4-byte status word. Every command
// that expects a record asks this first, so a refusal is shown as the service's status rather
// than read as the first field of a record.
#include <cstdint>
#include <span>

#include "common/byte_io.h"

namespace cw {

// The service's status when the reply is exactly 4 bytes holding a non-zero word, else 0.
inline uint32_t RefusalStatus(std::span<const uint8_t> reply) {
  return reply.size() == 4 ? ByteReader(reply).u32(0) : 0;
}

}  // namespace cw
