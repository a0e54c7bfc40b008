// Linux side of the clock facility.
#include "os/clock.h"

#include <sys/timex.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/file_time.h"
#include "os/kernel_clock_rate.h"
#include "os/posix/kernel_discipline.h"
#include "os/status.h"

namespace os {

namespace {

// Reads the given clock and converts seconds and nanoseconds to a file time; if clock_gettime
// fails, ts stays zeroed, so the conversion gets zero seconds.
uint64_t FileTimeOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return cw::FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

// Uses the fine wall clock, while SystemFileTime reads the coarse one.
uint64_t PreciseFileTime() { return FileTimeOf(CLOCK_REALTIME); }

// Resolution of a clock in nanoseconds; 0 when the clock does not exist.
uint64_t ResolutionNs(clockid_t clock) {
  timespec ts{};
  if (clock_getres(clock, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Converts nanoseconds to 100-ns units, rounding up, never below 1 and clamped to UINT32_MAX:
// 4,000,000 ns gives 40000, 150 ns gives 2, 1 ns gives 1.
uint32_t HnsRoundedUp(uint64_t ns) {
  uint64_t hns = (ns + 99) / 100;
  if (hns == 0) hns = 1;
  return hns > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hns);
}

// Only the mapped discipline is returned; the raw timex filled alongside is discarded.
uint32_t ReadDiscipline(MappedTimeAdjustment& out) {
  KernelClockDiscipline d;
  timex raw;
  uint32_t status = posix::ReadKernelDiscipline(d, raw);
  if (status == 0) out = MapKernelClockDiscipline(d);
  return status;
}

}  // namespace

PreciseTimeFn PreciseTimeEntry() { return &PreciseFileTime; }

uint64_t SystemFileTime() { return FileTimeOf(CLOCK_REALTIME_COARSE); }

// Returns 0 when the coarse clock does not exist, rather than the minimum step of 1.
uint32_t StatedSystemTimeStep() {
  uint64_t ns = ResolutionNs(CLOCK_REALTIME_COARSE);
  return ns == 0 ? 0 : HnsRoundedUp(ns);
}

// Counts nanoseconds of the raw monotonic clock, which no rate adjustment affects, so one count is
// one nanosecond.
uint64_t CounterNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The resolution query only proves the clock exists; the frequency is fixed at 1e9 to match
// CounterNow's nanosecond counts.
uint32_t CounterFrequency(uint64_t& countsPerSecond) {
  countsPerSecond = 0;
  timespec ts{};
  if (clock_getres(CLOCK_MONOTONIC_RAW, &ts) != 0) return StatusFromErrno(errno);
  countsPerSecond = 1000000000ull;
  return 0;
}

uint32_t QueryTimeAdjustment(TimeAdjustment& out) {
  MappedTimeAdjustment mapped;
  uint32_t status = ReadDiscipline(mapped);
  if (status == 0) out = mapped.legacy;
  return status;
}

bool PreciseAdjustmentAvailable() { return true; }

uint32_t QueryTimeAdjustmentPrecise(PreciseTimeAdjustment& out) {
  MappedTimeAdjustment mapped;
  uint32_t status = ReadDiscipline(mapped);
  if (status == 0) out = mapped.precise;
  return status;
}

uint32_t QueryTimerResolutions(TimerResolutions& out) {
  out = TimerResolutions{};
  uint64_t coarse = ResolutionNs(CLOCK_REALTIME_COARSE);
  uint64_t fine = ResolutionNs(CLOCK_MONOTONIC);
  if (coarse == 0 || fine == 0) return StatusFromErrno(EINVAL);
  out.maximum = HnsRoundedUp(coarse);
  out.minimum = HnsRoundedUp(fine);
  out.current = out.minimum;  // timers run on the high-resolution clock whenever it exists
  return 0;
}

// Fixed limits with no query behind them.
uint32_t QueryTimerPeriodCaps(uint32_t& minimumMs, uint32_t& maximumMs) {
  minimumMs = 1;
  maximumMs = 1000000;
  return 0;
}

// Any nonzero period is accepted and nothing is changed or counted, so begin and end calls need
// not pair.
uint32_t BeginTimerPeriod(uint32_t ms) { return ms == 0 ? 97 : 0; }  // TIMERR_NOCANDO for 0
uint32_t EndTimerPeriod(uint32_t ms) { return ms == 0 ? 97 : 0; }

// tm_gmtoff is seconds east of UTC at that instant, so daylight saving is included; on failure the
// offset stays 0.
bool LocalTimeOffset(int64_t unixSeconds, int32_t& offsetSeconds) {
  offsetSeconds = 0;
  time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  offsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

std::string LocalZoneName() {
  const time_t now = time(nullptr);
  tm local{};
  std::string name;
  if (localtime_r(&now, &local) != nullptr && local.tm_zone != nullptr) name = local.tm_zone;
  // Keeps at most 31 characters and falls back to "unknown" when no zone name is available.
  if (name.size() > 31) name.resize(31);
  return name.empty() ? "unknown" : name;
}

}  // namespace os
