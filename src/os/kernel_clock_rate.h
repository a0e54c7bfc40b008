#pragma once
// How the Linux kernel's clock discipline reads as a Windows time adjustment. Pure arithmetic,
// kept apart from the system call so that the mapping can be tested on every target.
#include <cstdint>

#include "os/clock.h"

namespace os {

// What adjtimex(2) reports with modes 0 (nothing is changed), plus the kernel tick.
struct KernelClockDiscipline {
  int64_t tickMicroseconds = 10000;  // timex.tick: microseconds added per USER_HZ tick
  int64_t frequency = 0;             // timex.freq: frequency offset in ppm, scaled by 2^16
  int64_t userHz = 100;              // sysconf(_SC_CLK_TCK), the USER_HZ that `tick` is counted in
  int64_t kernelTickNanoseconds = 4000000;  // clock_getres(CLOCK_REALTIME_COARSE)
};

struct MappedTimeAdjustment {
  TimeAdjustment legacy;         // hns
  PreciseTimeAdjustment precise; // ns
  double rate = 1.0;             // seconds the system clock advances per second of the counter
};

// The one place where the kernel's discipline turns into (adjustment, increment, disabled):
//   rate       = (tick × USER_HZ / 10^6) × (1 + freq / 2^16 / 10^6)
//   increment  = the kernel tick (the step of the coarse clock), in hns (legacy) or ns (precise)
//   adjustment = increment × rate, rounded to the nearest unit
//   disabled   = no rate adjustment is in force: tick at its nominal 10^6 / USER_HZ and freq 0
// so that adjustment / increment is the clock's true rate against the raw counter, as on
// Windows. The slewing of a pending phase offset (PLL or adjtime) is not part of the rate.
MappedTimeAdjustment MapKernelClockDiscipline(const KernelClockDiscipline& discipline);

// What the kernel takes when the rate is set: the tick within ±10 % of its nominal 10^6 / USER_HZ
// (adjtimex refuses anything else) and freq within ±500 ppm (beyond, it clamps without a word).
inline constexpr int64_t kKernelTickRangePercent = 10;
inline constexpr int64_t kKernelMaxFrequency = 500LL << 16;  // 500 ppm, scaled by 2^16

// The inverse of the mapping: the tick and freq that make the clock advance `rate` seconds per
// second of the counter. The coarse part goes into the tick (one step = 100 ppm at USER_HZ 100),
// the rest into freq. False, with `out` untouched, for a rate outside what the kernel takes.
// Only `tickMicroseconds` and `frequency` of `out` change.
bool KernelDisciplineForRate(double rate, KernelClockDiscipline& out);

}  // namespace os
