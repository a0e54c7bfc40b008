#pragma once
// Request ids: every CW2 request the program sends carries a fresh, non-zero id. Safe to use from
// several threads.
#include <cstdint>

namespace cw {

// The generator starts from the process's random request-id seed on first use; SeedRequestIds replaces that starting point (tests, tools).
void SeedRequestIds(uint32_t seed);
uint32_t NewRequestId();

}  // namespace cw
