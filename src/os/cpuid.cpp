#include "os/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace os {

namespace {

#if defined(__x86_64__) || defined(__i386__)
CpuidRegisters Execute(uint32_t leaf, uint32_t subleaf) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid_count would check every leaf below 0x80000000 against the basic maximum and so
  // refuse all hypervisor leaves; each range is checked against its own maximum below instead.
  __cpuid_count(leaf, subleaf, a, b, c, d);
  return CpuidRegisters{a, b, c, d};
}

bool LeafInRange(uint32_t leaf) {
  if (__get_cpuid_max(0, nullptr) == 0 && leaf != 0) return false;  // no CPUID or only leaf 0
  if (leaf < 0x40000000u) return leaf <= Execute(0, 0).eax;
  if (leaf < 0x50000000u) {
    if (Execute(0, 0).eax < 1 || (Execute(1, 0).ecx & (1u << 31)) == 0) return false;
    if (leaf == 0x40000000u) return true;
    uint32_t highest = Execute(0x40000000u, 0).eax;
    return highest >= 0x40000000u && highest < 0x50000000u && leaf <= highest;
  }
  if (leaf >= 0x80000000u) {
    uint32_t highest = Execute(0x80000000u, 0).eax;
    return leaf == 0x80000000u || (highest >= 0x80000000u && leaf <= highest);
  }
  return false;
}
#endif

}  // namespace

bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) {
  out = CpuidRegisters{};
#if defined(__x86_64__) || defined(__i386__)
  if (!LeafInRange(leaf)) return false;
  out = Execute(leaf, subleaf);
  return true;
#else
  (void)leaf;
  (void)subleaf;
  return false;
#endif
}

}  // namespace os
