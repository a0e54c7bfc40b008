#include "os/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace os {

bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) {
  out = CpuidRegisters{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) return false;
  out = CpuidRegisters{a, b, c, d};
  return true;
#else
  (void)leaf;
  (void)subleaf;
  return false;
#endif
}

}  // namespace os
