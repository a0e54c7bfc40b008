/*
 * Derives exchange send and receive times in 100-ns units from the process clock. A precise time
 * read beside a socket call is moved to the call by the counter counts between readings plus the
 * counter's call cost. Without a usable counter, or when the readings run backwards, the plain
 * precise time is used.
 */
#include "cw2/exchange_timing.h"

#include "clock/system_clock.h"
#include "os/clock.h"

namespace cw {

uint64_t PreciseTime() { return SystemClock().Now(); }
uint64_t CounterNow() { return os::CounterNow(); }
bool CounterInUse() { return SystemClock().CounterAvailable() && SystemClock().CounterFrequency() != 0; }

uint64_t CountsToHns(uint64_t counts) {
  uint64_t frequency = SystemClock().CounterFrequency();
  // Example at 3 MHz: 4,500,000 counts give 1 × 10^7 + 1,500,000 × 10^7 / 3,000,000 = 15,000,000
  // (1.5 s).
  if (frequency == 10000000 || frequency == 0) return counts;
  // counts * 10^7 / frequency without overflowing for large counts.
  return counts / frequency * 10000000 + counts % frequency * 10000000 / frequency;
}

uint64_t CounterCallCost() { return static_cast<uint64_t>(SystemClock().CallCost()); }

uint64_t SendTimeAfter(uint64_t preciseBefore, uint64_t counterBefore, uint64_t counterAfter) {
  if (!CounterInUse() || counterAfter < counterBefore) return preciseBefore;
  return preciseBefore + CounterCallCost() + CountsToHns(counterAfter - counterBefore);
}

uint64_t ReceiveTimeOf(const os::ReceiveTimestamp& stamp, uint64_t preciseAfter, uint64_t counterAfter) {
  using Kind = os::ReceiveTimestamp::Kind;
  if (stamp.kind == Kind::FileTime && stamp.value) return stamp.value;
  if (stamp.kind == Kind::Counter && CounterInUse() && stamp.value <= counterAfter) {
    return preciseAfter - CounterCallCost() - CountsToHns(counterAfter - stamp.value);
  }
  return preciseAfter;
}

}  // namespace cw
