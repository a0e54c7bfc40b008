#pragma once
// The processor's CPUID instruction (x86 and x86-64; elsewhere every query fails).
#include <cstdint>

namespace os {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// False when the processor has no CPUID or the leaf is above its highest basic or extended leaf.
bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out);

}  // namespace os
