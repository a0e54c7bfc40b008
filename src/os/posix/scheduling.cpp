// Linux side of the scheduling facility.
#include "os/scheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "os/status.h"

namespace os {

namespace {

// Priority given to time-critical threads under SCHED_FIFO, whose static priorities run from 1 to
// 99.
constexpr int kTimeCriticalFifoPriority = 80;
constexpr uint32_t kPrivilegeNotHeld = 1314;

// Normal, and any value the switch does not list, keeps the default nice value of 0.
int NiceForClass(PriorityClass c) {
  switch (c) {
    case PriorityClass::Idle: return 19;
    case PriorityClass::High: return -10;
    case PriorityClass::Realtime: return -20;
    case PriorityClass::Normal: break;
  }
  return 0;
}

// The lowest nice value this process may set without privilege (RLIMIT_NICE counts 20 - nice).
int LowestPermittedNice() {
  rlimit lim{};
  // If the limit cannot be read, 20 is returned, which permits no lowering at all.
  if (getrlimit(RLIMIT_NICE, &lim) != 0) return 20;
  // A limit of 25 gives 20 - 25 = -5; anything above 40, or no limit, is floored at -20, the
  // lowest nice value there is.
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > 40) return -20;
  return 20 - static_cast<int>(lim.rlim_cur);
}

int SetNice(int nice) { return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0 : errno; }

int CurrentNice() {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? nice : 0;
}

}  // namespace

uint32_t SetProcessPriorityClass(PriorityClass priorityClass) {
  int nice = NiceForClass(priorityClass);
  int err = SetNice(nice);
  // The direct attempt lacked the privilege, so fall back to what the limit allows.
  if (err == EPERM || err == EACCES) {
    // Weaker without privilege, never a failure: as close to the class as permitted, and never
    // weaker than the process already runs.
    int reachable = LowestPermittedNice() > nice ? LowestPermittedNice() : nice;
    // Example: High wants -10 while the limit permits only 0. If the process runs at 5 it is set
    // to 0; if it already runs at 0 or lower it is left as it is.
    err = reachable < CurrentNice() ? SetNice(reachable) : 0;
    if (err == EPERM || err == EACCES) err = 0;
  }
  return err == 0 ? 0 : StatusFromErrno(err);
}

ThreadPriority ThreadPriorityFromLevel(int32_t level) {
  // Levels at or above time-critical get SCHED_FIFO 80, levels at or below idle get SCHED_IDLE,
  // and everything in between gets SCHED_OTHER at priority 0.
  if (level >= kThreadPriorityTimeCritical) return {SCHED_FIFO, kTimeCriticalFifoPriority};
  if (level <= kThreadPriorityIdle) return {SCHED_IDLE, 0};
  return {SCHED_OTHER, 0};
}

ThreadPriority CurrentThreadPriority() {
  int policy = SCHED_OTHER;
  sched_param param{};
  // If the query fails, the thread is reported as ordinary SCHED_OTHER.
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return {SCHED_OTHER, 0};
  return {policy, param.sched_priority};
}

uint32_t SetCurrentThreadPriority(const ThreadPriority& priority) {
  sched_param param{};
  param.sched_priority = priority.level;
  int err = pthread_setschedparam(pthread_self(), priority.policy, &param);
  // Without privilege, real-time policies are retried at the RLIMIT_RTPRIO ceiling: a limit of 50
  // with a request for 80 retries at 50. A limit of 0 makes no retry, and the result is
  // kPrivilegeNotHeld.
  if (err == EPERM && (priority.policy == SCHED_FIFO || priority.policy == SCHED_RR)) {
    rlimit lim{};
    if (getrlimit(RLIMIT_RTPRIO, &lim) == 0 && lim.rlim_cur > 0) {
      param.sched_priority = lim.rlim_cur < static_cast<rlim_t>(priority.level)
                                 ? static_cast<int>(lim.rlim_cur)
                                 : priority.level;
      err = pthread_setschedparam(pthread_self(), priority.policy, &param);
    }
  }
  if (err == EPERM) return kPrivilegeNotHeld;
  return err == 0 ? 0 : StatusFromErrno(err);
}

uint32_t CurrentThreadId() {
  // A system call each time would cost more than the clock read it accompanies.
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

uint32_t ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed or zero count is reported as one processor.
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t ProcessAffinity(uint64_t& processMask, uint64_t& systemMask) {
  processMask = 0;
  systemMask = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return StatusFromErrno(errno);
  // Only CPUs 0 to 63 fit in the 64-bit mask; CPUs above that are not represented.
  for (int cpu = 0; cpu < 64; ++cpu)
    if (CPU_ISSET(cpu, &set)) processMask |= 1ull << cpu;
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  if (configured <= 0) configured = 1;
  // With 8 configured CPUs the mask is 0xFF; at 64 or more every bit is set, because shifting by
  // 64 is undefined.
  systemMask = configured >= 64 ? UINT64_MAX : (1ull << configured) - 1;
  return 0;
}

uint32_t CurrentIdealProcessor() {
  int cpu = sched_getcpu();
  // This is the CPU the thread is running on right now, not a stored preference; a failure (-1) is
  // reported as CPU 0.
  return cpu < 0 ? 0 : static_cast<uint32_t>(cpu);
}

uint32_t SetCurrentThreadIdealProcessor(uint32_t) { return 50; }  // ERROR_NOT_SUPPORTED

uint32_t SetCurrentThreadAffinity(uint64_t mask) {
  // An empty mask is refused before anything is changed.
  if (mask == 0) return 87;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu)
    if (mask & (1ull << cpu)) CPU_SET(cpu, &set);
  // A pid of 0 applies the mask to the calling thread only.
  if (sched_setaffinity(0, sizeof set, &set) != 0) return StatusFromErrno(errno);
  return 0;
}

}  // namespace os
