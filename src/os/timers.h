#pragma once
// The timer facility: sleeping, a one-shot waitable timer and the multimedia time.
// Windows: Sleep, CreateWaitableTimer/SetWaitableTimer with an alertable wait, timeGetTime.
// Linux: clock_nanosleep on CLOCK_MONOTONIC (resumed after a signal), a timerfd on
// CLOCK_MONOTONIC, CLOCK_MONOTONIC in milliseconds. Linux timers follow the adjusted rate of the
// system clock, as Windows' do.
#include <cstdint>

namespace os {

// Sleep(ms): at least `ms` milliseconds; 0 gives up the rest of the time slice.
void SleepMs(uint32_t ms);

// timeGetTime: milliseconds since some fixed instant, wrapping at 2^32.
uint32_t TimeGetTimeMs();

// A periodic timer that sets an auto-reset event once per period. Windows: timeSetEvent(period,
// 0, event, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET)/timeKillEvent, resolved in the loaded
// winmm.dll. Linux: a timerfd on CLOCK_MONOTONIC (it follows the adjusted rate, as Windows'
// multimedia timer does not); never missing.
class PeriodicTimer {
 public:
  PeriodicTimer() = default;
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // False where the system lacks the timer functions (Windows without timeSetEvent/timeKillEvent).
  static bool Available();
  // 0 or the status; the first period ends `periodMs` from now.
  uint32_t Start(uint32_t periodMs);
  // Until the next period ends: 0, 1460 after `timeoutMs` without one, or the status.
  uint32_t Wait(uint32_t timeoutMs);
  void Stop();

 private:
#if defined(_WIN32)
  void* event_ = nullptr;
  uint32_t id_ = 0;
#else
  int fd_ = -1;
#endif
};

// An unnamed auto-reset waitable timer, armed once at a time.
class WaitableTimer {
 public:
  WaitableTimer() = default;
  ~WaitableTimer();
  WaitableTimer(const WaitableTimer&) = delete;
  WaitableTimer& operator=(const WaitableTimer&) = delete;

  // 0 or the status; a timer that could not be created stays invalid.
  uint32_t Create();
  bool Valid() const;
  // Arms the timer `hns` 100-ns units from now, without a period, and waits until it fires.
  uint32_t WaitRelative(uint64_t hns);
  void Close();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace os
