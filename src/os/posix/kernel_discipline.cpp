/*
 * Reads the kernel clock discipline through adjtimex without changing it, adding the USER_HZ tick
 * rate and the coarse realtime clock's resolution in nanoseconds.
 */
#include "os/posix/kernel_discipline.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/status.h"

namespace os::posix {

uint32_t ReadKernelDiscipline(KernelClockDiscipline& d, timex& raw) {
  raw = timex{};
  raw.modes = 0;  // read only: nothing about the clock changes
  if (adjtimex(&raw) < 0) return StatusFromErrno(errno);
  d.tickMicroseconds = raw.tick;
  d.frequency = raw.freq;
  long hz = sysconf(_SC_CLK_TCK);
  // 100 is used when sysconf reports no positive rate.
  d.userHz = hz > 0 ? hz : 100;
  timespec res{};
  // 0 when the resolution cannot be read; a resolution of 4 ms gives 4000000.
  d.kernelTickNanoseconds = clock_getres(CLOCK_REALTIME_COARSE, &res) == 0
                                ? static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec
                                : 0;
  return 0;
}

}  // namespace os::posix
