// Linux side of the timer facility.
#include "os/timers.h"

#include <poll.h>
#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/status.h"

namespace os {

void SleepMs(uint32_t ms) {
  // A zero wait only gives the processor to other ready threads instead of sleeping.
  if (ms == 0) {
    sched_yield();
    return;
  }
  // An absolute deadline: a sleep resumed after a signal does not start over.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Carries whole seconds out of the nanosecond field, which must stay below one billion: 1500 ms
  // added to a reading of 600,000,000 ns gives 1,100,000,000, stored as one more second and
  // 100,000,000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  // clock_nanosleep returns the error number instead of setting errno; after a signal the same
  // absolute deadline is requested again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

uint32_t TimeGetTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic milliseconds cut to 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

WaitableTimer::~WaitableTimer() { Close(); }

uint32_t WaitableTimer::Create() {
  // Closing first lets Create be called again without leaking the earlier descriptor.
  Close();
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  return fd_ < 0 ? StatusFromErrno(errno) : 0;
}

bool WaitableTimer::Valid() const { return fd_ >= 0; }

// hns counts 100-nanosecond units for a one-shot expiry that the blocking read then waits for:
// 15,000,000 gives 1 s plus 5,000,000 × 100 = 500,000,000 ns.
uint32_t WaitableTimer::WaitRelative(uint64_t hns) {
  if (fd_ < 0) return 6;  // ERROR_INVALID_HANDLE
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(hns / 10000000);
  when.it_value.tv_nsec = static_cast<long>(hns % 10000000) * 100;
  if (hns == 0) when.it_value.tv_nsec = 1;  // 0 would disarm the timer instead of firing at once
  if (timerfd_settime(fd_, 0, &when, nullptr) != 0) return StatusFromErrno(errno);
  uint64_t expirations = 0;
  while (true) {
    // The blocking read returns the 8-byte expiry count once the timer fires; an interrupted read
    // is retried, and any other short read returns 1359.
    ssize_t n = read(fd_, &expirations, sizeof expirations);
    if (n == static_cast<ssize_t>(sizeof expirations)) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? StatusFromErrno(errno) : 1359;
  }
}

PeriodicTimer::~PeriodicTimer() { Stop(); }

bool PeriodicTimer::Available() { return true; }

uint32_t PeriodicTimer::Start(uint32_t periodMs) {
  Stop();
  // A zero period is refused with 87; otherwise the first expiry comes one period after Start and
  // then recurs every period.
  if (periodMs == 0) return 87;
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd_ < 0) return StatusFromErrno(errno);
  itimerspec when{};
  when.it_interval.tv_sec = static_cast<time_t>(periodMs / 1000);
  when.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
  when.it_value = when.it_interval;
  if (timerfd_settime(fd_, 0, &when, nullptr) != 0) {
    // errno is taken before Stop, whose close could change it.
    uint32_t failed = StatusFromErrno(errno);
    Stop();
    return failed;
  }
  return 0;
}

uint32_t PeriodicTimer::Wait(uint32_t timeoutMs) {
  if (fd_ < 0) return 6;  // ERROR_INVALID_HANDLE
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (true) {
    uint64_t expirations = 0;
    // Periods missed while the caller was busy count as one, as an auto-reset event does.
    if (read(fd_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) return 0;
    // The descriptor is non-blocking, so EAGAIN means no period has ended yet; EINTR is treated
    // the same way and leads to another wait.
    if (errno != EAGAIN && errno != EINTR) return StatusFromErrno(errno);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Time is measured from the start of the call, so interruptions never extend the total wait: a
    // 100 ms timeout with 30 ms spent polls for the remaining 70 ms.
    int64_t spentMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spentMs >= static_cast<int64_t>(timeoutMs)) return 1460;  // ERROR_TIMEOUT
    pollfd p{fd_, POLLIN, 0};
    // When poll reports readability or returns early, the loop reads again; an interrupted poll is
    // not a failure.
    if (poll(&p, 1, static_cast<int>(timeoutMs - spentMs)) < 0 && errno != EINTR) return StatusFromErrno(errno);
  }
}

// Stop and Close can be called any number of times: once the descriptor is closed it is set to -1,
// and later calls do nothing.
void PeriodicTimer::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void WaitableTimer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace os
