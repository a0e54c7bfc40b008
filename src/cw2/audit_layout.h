#pragma once
// The native machine audit record's size and structure version: the probe that reads a target's
// record and the report that shows it must agree on both.
#include <cstddef>
#include <cstdint>

namespace cw {

inline constexpr size_t kAuditRecordSize = 624;
inline constexpr uint8_t kAuditRecordVersion = 80;  // 'P'

}  // namespace cw
