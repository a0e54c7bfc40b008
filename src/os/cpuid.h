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

// Executes CPUID for `leaf`/`subleaf`. Each leaf range is checked against its own highest leaf:
// basic leaves (below 0x40000000) against leaf 0, hypervisor leaves (0x40000000-0x4FFFFFFF)
// against leaf 0x40000000 and only when leaf 1 reports a hypervisor (ECX bit 31), extended leaves
// (from 0x80000000) against leaf 0x80000000. False, with zeros, for a leaf outside its range, a
// leaf of no known range, or a processor without CPUID.
bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out);

}  // namespace os
