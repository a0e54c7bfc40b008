/*
 * Converts between the Linux kernel's adjtimex tick and freq values and a clock rate, and
 * expresses that rate as Windows-style increment/adjustment pairs in hns and ns.
 */
#include "os/kernel_clock_rate.h"

#include <cmath>

namespace os {

namespace {

// Rounds to the nearest unit; NaN, zero and negative products give 0, and anything at or above
// 2^64 saturates to UINT64_MAX.
uint64_t RoundedScale(uint64_t units, double rate) {
  double scaled = std::nearbyint(static_cast<double>(units) * rate);
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(scaled);
}

}  // namespace

MappedTimeAdjustment MapKernelClockDiscipline(const KernelClockDiscipline& d) {
  MappedTimeAdjustment out;
  int64_t userHz = d.userHz > 0 ? d.userHz : 100;
  // For example, tick 10000 at USER_HZ 100 gives 10000 × 100 / 10^6 = 1.0, and freq 65536 (1 ppm)
  // gives freqRate 1.000001.
  double tickRate = static_cast<double>(d.tickMicroseconds) * static_cast<double>(userHz) / 1e6;
  double freqRate = 1.0 + static_cast<double>(d.frequency) / 65536.0 / 1e6;
  out.rate = tickRate * freqRate;
  if (!(out.rate > 0.0)) out.rate = 1.0;  // a tick of 0 cannot be: keep the nominal rate

  bool nominal = d.tickMicroseconds * userHz == 1000000 && d.frequency == 0;
  uint64_t tickNs = d.kernelTickNanoseconds > 0 ? static_cast<uint64_t>(d.kernelTickNanoseconds)
                                                : 1000000000 / static_cast<uint64_t>(userHz);
  // Rounds up to whole hns: the default 4000000 ns becomes 40000 hns, and 4000001 ns becomes
  // 40001.
  uint64_t tickHns = (tickNs + 99) / 100;
  if (tickHns > UINT32_MAX / 2) tickHns = UINT32_MAX / 2;

  out.legacy.increment = static_cast<uint32_t>(tickHns);
  uint64_t adjustment = RoundedScale(tickHns, out.rate);
  out.legacy.adjustment = adjustment > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(adjustment);
  out.legacy.disabled = nominal;

  out.precise.increment = tickNs;
  out.precise.adjustment = RoundedScale(tickNs, out.rate);
  out.precise.disabled = nominal;
  return out;
}

bool KernelDisciplineForRate(double rate, KernelClockDiscipline& out) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return false;
  int64_t userHz = out.userHz > 0 ? out.userHz : 100;
  int64_t nominal = 1000000 / userHz;
  // At USER_HZ 100 the nominal tick is 10000 µs, so the tick may range from 9000 to 11000.
  int64_t lowest = nominal * (100 - kKernelTickRangePercent) / 100;
  int64_t highest = nominal * (100 + kKernelTickRangePercent) / 100;
  double ideal = std::nearbyint(rate * static_cast<double>(nominal));
  int64_t tick = ideal < static_cast<double>(lowest)    ? lowest
                 : ideal > static_cast<double>(highest) ? highest
                                                        : static_cast<int64_t>(ideal);
  // Whatever the whole-microsecond tick cannot express goes into freq. For example, rate 1.00012
  // gives ideal 10001.2, tick 10001, and a rest of about 20 ppm, which is a freq of about 1.31
  // million.
  double rest = rate * static_cast<double>(nominal) / static_cast<double>(tick) - 1.0;
  double frequency = std::nearbyint(rest * 1e6 * 65536.0);
  // This can only happen when the tick was clamped to its range. It is checked before any write,
  // so `out` is left untouched.
  if (std::fabs(frequency) > static_cast<double>(kKernelMaxFrequency)) return false;
  out.tickMicroseconds = tick;
  out.frequency = static_cast<int64_t>(frequency);
  return true;
}

}  // namespace os
