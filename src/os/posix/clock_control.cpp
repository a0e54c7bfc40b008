// Linux side of the clock control: adjtimex for the rate, clock_settime for the time of day.
#include "os/clock_control.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/file_time.h"
#include "os/console.h"
#include "os/kernel_clock_rate.h"
#include "os/posix/kernel_discipline.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kPrivilegeNotHeld = 1314;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kProcedureMissing = 127;

// The raw state found before this process's first write. Plain values and sig_atomic_t flags:
// the break hook reads them from a signal handler.
long savedTick = 0;
long savedFrequency = 0;
volatile sig_atomic_t saved = 0;
volatile sig_atomic_t changed = 0;

// EPERM is "no right to change the clock" here (the errno table's 5 is for files).
uint32_t WriteStatus(int err) {
  if (err == EPERM) return kPrivilegeNotHeld;
  if (err == EINVAL) return kInvalidParameter;
  return StatusFromErrno(err);
}

// Async-signal-safe: one adjtimex call.
uint32_t WriteRaw(long tick, long frequency) {
  timex tx{};
  tx.modes = ADJ_TICK | ADJ_FREQUENCY;
  tx.tick = tick;
  tx.freq = frequency;
  return adjtimex(&tx) < 0 ? WriteStatus(errno) : 0;
}

void RestoreOnBreak() { RestoreClockRate(); }

// Writes tick and freq, saving the state in force first when this is the process's first write,
// and reads them back: the kernel clamps freq without a word.
uint32_t WriteRate(const KernelClockDiscipline& want, const timex& current) {
  if (!saved) {
    savedTick = current.tick;
    savedFrequency = current.freq;
    saved = 1;
    SetBreakHook(&RestoreOnBreak);
  }
  uint32_t status = WriteRaw(static_cast<long>(want.tickMicroseconds), static_cast<long>(want.frequency));
  if (status != 0) return status;
  changed = 1;
  KernelClockDiscipline now;
  timex raw;
  status = posix::ReadKernelDiscipline(now, raw);
  if (status != 0) return status;
  if (now.tickMicroseconds != want.tickMicroseconds || now.frequency != want.frequency) return kInvalidParameter;
  return 0;
}

// Whether this process may change the clock (CAP_SYS_TIME in force), asked without writing.
bool MayChangeClock() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return true;  // the kernel will say on the write
  return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

// `disabled`: the system keeps control, which on Linux means the state this process found. Even
// when there is nothing to write back, the request needs the right to change the clock, as on
// Windows.
uint32_t GiveBackControl() {
  if (changed) return RestoreClockRate();
  return MayChangeClock() ? 0 : kPrivilegeNotHeld;
}

uint32_t SetRate(uint64_t adjustment, bool disabled, bool precise) {
  if (disabled) return GiveBackControl();
  KernelClockDiscipline d;
  timex raw;
  uint32_t status = posix::ReadKernelDiscipline(d, raw);
  if (status != 0) return status;
  MappedTimeAdjustment now = MapKernelClockDiscipline(d);
  uint64_t current = precise ? now.precise.adjustment : now.legacy.adjustment;
  uint64_t increment = precise ? now.precise.increment : now.legacy.increment;
  if (adjustment == 0 || increment == 0) return kInvalidParameter;
  if (adjustment == current) return 0;  // the state in force: nothing to write
  KernelClockDiscipline want = d;
  if (!KernelDisciplineForRate(static_cast<double>(adjustment) / static_cast<double>(increment), want))
    return kInvalidParameter;
  return WriteRate(want, raw);
}

}  // namespace

uint32_t SetTimeAdjustment(uint32_t adjustment, bool disabled) { return SetRate(adjustment, disabled, false); }

uint32_t SetTimeAdjustmentPrecise(uint64_t adjustment, bool disabled) {
  if (!PreciseAdjustmentAvailable()) return kProcedureMissing;
  return SetRate(adjustment, disabled, true);
}

bool TimeAdjustmentInRange(uint32_t adjustment, uint32_t increment) {
  if (adjustment == 0 || increment == 0) return false;
  KernelClockDiscipline d;
  timex raw;
  if (posix::ReadKernelDiscipline(d, raw) != 0) return false;
  return KernelDisciplineForRate(static_cast<double>(adjustment) / static_cast<double>(increment), d);
}

double PreciseAdjustmentStep() {
  PreciseTimeAdjustment precise;
  if (QueryTimeAdjustmentPrecise(precise) != 0 || precise.increment == 0) return 0.0;
  return 1.0 / static_cast<double>(precise.increment);
}

uint32_t SetSystemFileTime(uint64_t fileTime) {
  if (fileTime < cw::kUnixEpochFileTime) return kInvalidParameter;
  uint64_t sinceEpoch = fileTime - cw::kUnixEpochFileTime;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(sinceEpoch / 10000000);
  ts.tv_nsec = static_cast<long>(sinceEpoch % 10000000) * 100;
  return clock_settime(CLOCK_REALTIME, &ts) != 0 ? WriteStatus(errno) : 0;
}

uint32_t RestoreClockRate() {
  if (!changed) return 0;
  uint32_t status = WriteRaw(savedTick, savedFrequency);
  if (status == 0) changed = 0;
  return status;
}

bool ClockRateChanged() { return changed != 0; }

}  // namespace os
