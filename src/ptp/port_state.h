#pragma once
// PTP port states as words, and the organisation identifiers under which the suite's nodes and
// its maker's parent company are known.
#include <cstdint>

namespace cw {

// "Offline", "Initializing", ... "Slave", "Invalid" (15); "Unknown" for anything else.
const char* PtpPortStateName(uint8_t state);

// Organisation identifiers (24-bit, most significant octet first).
inline constexpr uint32_t kSuiteOui = 0x4C7A1E;
inline constexpr uint32_t kParentOuiFirst = 0x4C7A1F;
inline constexpr uint32_t kParentOuiSecond = 0x4C7A20;

}  // namespace cw
