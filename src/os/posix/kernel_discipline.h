#pragma once
// The kernel's clock discipline as adjtimex reports it (Linux side only), shared by the clock
// readings and the clock control.
#include <sys/timex.h>

#include <cstdint>

#include "os/kernel_clock_rate.h"

namespace os::posix {

// Reads adjtimex with modes 0 (nothing changes) and fills `d` with the tick, freq, USER_HZ and
// the kernel tick; `raw` keeps what the kernel said. 0 or the status.
uint32_t ReadKernelDiscipline(KernelClockDiscipline& d, timex& raw);

}  // namespace os::posix
