#pragma once
// The clock facility: time of day as a FILETIME (100-ns units since 1601-01-01 UTC), the
// performance counter, the system clock's rate adjustment, timer resolutions and the local
// time offset.
//
// Windows: GetSystemTimePreciseAsFileTime (resolved by name), GetSystemTimeAsFileTime,
// QueryPerformanceCounter/Frequency, Get/SetSystemTimeAdjustment(Precise), NtQueryTimerResolution,
// timeGetDevCaps/timeBeginPeriod/timeEndPeriod.
// Linux: clock_gettime(CLOCK_REALTIME) is the precise time, CLOCK_REALTIME_COARSE the ordinary
// system time (it steps once per kernel tick), CLOCK_MONOTONIC_RAW in nanoseconds the counter
// (frequency 10^9), adjtimex read-only for the adjustment, clock_getres for the resolutions.
#include <cstdint>
#include <string>

namespace os {

// The precise time of day. Null where the system has no precise clock (older Windows).
using PreciseTimeFn = uint64_t (*)();
PreciseTimeFn PreciseTimeEntry();

// The ordinary system time: as cheap as the system allows, advancing in clock ticks.
uint64_t SystemFileTime();

// The step of the ordinary system time in hns when the system states it (Linux: the kernel tick,
// clock_getres(CLOCK_REALTIME_COARSE)); 0 where it can only be measured (Windows).
uint32_t StatedSystemTimeStep();

// The performance counter: a monotonic count that the system never adjusts.
uint64_t CounterNow();
// Counts per second; 0 on success, else the status (and `countsPerSecond` = 0).
uint32_t CounterFrequency(uint64_t& countsPerSecond);

// GetSystemTimeAdjustment: the clock advances `adjustment` hns every `increment` hns of real
// time, so adjustment / increment is its rate. `disabled` is true while no rate adjustment is in
// force (the system runs the clock at its nominal rate).
struct TimeAdjustment {
  uint32_t adjustment = 0;
  uint32_t increment = 0;
  bool disabled = true;
};
uint32_t QueryTimeAdjustment(TimeAdjustment& out);

// GetSystemTimeAdjustmentPrecise: the same in finer units (Linux: nanoseconds of the counter).
struct PreciseTimeAdjustment {
  uint64_t adjustment = 0;
  uint64_t increment = 0;
  bool disabled = true;
};
bool PreciseAdjustmentAvailable();
uint32_t QueryTimeAdjustmentPrecise(PreciseTimeAdjustment& out);

// NtQueryTimerResolution in hns: the coarsest and the finest timer resolution the system offers
// and the one in force. Linux: the kernel tick (coarse clock) and the high-resolution timer
// resolution, rounded up to whole hns.
struct TimerResolutions {
  uint32_t maximum = 0;
  uint32_t minimum = 0;
  uint32_t current = 0;
};
uint32_t QueryTimerResolutions(TimerResolutions& out);

// Multimedia timer periods in milliseconds (timeGetDevCaps), and raising the system timer rate
// (timeBeginPeriod/timeEndPeriod; on Linux timers are already high-resolution: no-ops).
uint32_t QueryTimerPeriodCaps(uint32_t& minimumMs, uint32_t& maximumMs);
uint32_t BeginTimerPeriod(uint32_t ms);
uint32_t EndTimerPeriod(uint32_t ms);

// Offset of local time from UTC, in seconds, at the given instant (seconds since 1970).
// False when the system cannot tell.
bool LocalTimeOffset(int64_t unixSeconds, int32_t& offsetSeconds);

// The name of the local zone's period in force now, UTF-8, at most 31 bytes; "unknown" when the
// system gives none. Windows: the standard or daylight name of GetTimeZoneInformation. Linux: the
// tzdata abbreviation of localtime_r (CET, CEST).
std::string LocalZoneName();

}  // namespace os
