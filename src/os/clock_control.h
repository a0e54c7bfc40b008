#pragma once
// The clock-changing facility: the system clock's rate (Set/GetSystemTimeAdjustment and the
// precise forms) and its time of day (SetSystemTime), with the state the process found saved
// before its first rate change so that every exit path can give it back.
//
// Windows: SetSystemTimeAdjustment(Precise), SetSystemTime.
// Linux: adjtimex(ADJ_TICK | ADJ_FREQUENCY) and clock_settime(CLOCK_REALTIME). A requested
// adjustment becomes tick + freq by the inverse of MapKernelClockDiscipline: the coarse part in
// the tick (the kernel takes ±10 % of nominal), the rest in freq (within ±500 ppm). Linux has no
// "the system keeps control" switch: `disabled` writes back the raw tick and freq saved before
// this process's first write (nothing when it wrote none) — never a freq of 0 in its stead.
#include <cstdint>

#include "os/clock.h"

namespace os {

// SetSystemTimeAdjustment. 0 on success; 1314 without the right to change the clock; 87 for a
// value the system cannot take. A request equal to the state in force writes nothing.
uint32_t SetTimeAdjustment(uint32_t adjustment, bool disabled);
// SetSystemTimeAdjustmentPrecise, in the precise units of QueryTimeAdjustmentPrecise; 127 where
// the system has no precise form.
uint32_t SetTimeAdjustmentPrecise(uint64_t adjustment, bool disabled);
// Whether `adjustment` (legacy units, against the system's increment) is a rate the system can
// take, checked before anything is changed. Windows takes any non-zero value.
bool TimeAdjustmentInRange(uint32_t adjustment, uint32_t increment);

// The size of one step of the precise adjustment, in seconds per second (Linux: 1 ns per kernel
// tick); 0 where the system does not say (Windows derives it from the counter frequency).
double PreciseAdjustmentStep();

// SetSystemTime with a FILETIME (100-ns units since 1601, UTC). 1314 without the right.
uint32_t SetSystemFileTime(uint64_t fileTime);

// Puts back the rate state saved before this process's first rate change; 0 and nothing done
// when the process changed nothing. Async-signal-safe on Linux (one adjtimex call).
uint32_t RestoreClockRate();
// True once this process has changed the rate (and not restored it since).
bool ClockRateChanged();

}  // namespace os
