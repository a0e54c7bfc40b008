// Windows side of the timer facility.
#include "os/timers.h"

#include <windows.h>
#include <mmsystem.h>

namespace os {

void SleepMs(uint32_t ms) { Sleep(ms); }

uint32_t TimeGetTimeMs() { return timeGetTime(); }

WaitableTimer::~WaitableTimer() { Close(); }

// Closes any earlier timer first, so a second Create replaces the handle instead of leaking it.
// Returns 0 on success, otherwise the system error code. The timer is auto-reset (FALSE), so one
// finished wait consumes the signal.
uint32_t WaitableTimer::Create() {
  Close();
  HANDLE h = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (!h) return GetLastError();
  handle_ = h;
  return 0;
}

bool WaitableTimer::Valid() const { return handle_ != nullptr; }

// hns is in 100-nanosecond units. For example, hns 10000 becomes due -10000, which is one
// millisecond from now. Returns ERROR_INVALID_HANDLE until Create has succeeded.
uint32_t WaitableTimer::WaitRelative(uint64_t hns) {
  if (!handle_) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(hns);  // negative: relative to now
  if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return GetLastError();
  // Alertable: queued calls may run while waiting; the wait goes on until the timer fires.
  DWORD rc;
  do {
    rc = WaitForSingleObjectEx(handle_, INFINITE, TRUE);
  } while (rc == WAIT_IO_COMPLETION);
  // Any result other than the signalled timer is reported through GetLastError.
  return rc == WAIT_OBJECT_0 ? 0 : GetLastError();
}

namespace {

using SetEventFn = MMRESULT(WINAPI*)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
using KillEventFn = MMRESULT(WINAPI*)(UINT);

template <typename Fn>
Fn WinmmEntry(const char* name) {
  // GetModuleHandleA only finds a winmm.dll the process has already loaded and does not load it,
  // so both entries are null when it is absent.
  HMODULE winmm = GetModuleHandleA("winmm.dll");
  return winmm ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(winmm, name))) : nullptr;
}

}  // namespace

PeriodicTimer::~PeriodicTimer() { Stop(); }

bool PeriodicTimer::Available() {
  return WinmmEntry<SetEventFn>("timeSetEvent") && WinmmEntry<KillEventFn>("timeKillEvent");
}

// Stop runs first, so an earlier period is killed and its event closed before the new one starts.
// With TIME_CALLBACK_EVENT_SET, timeSetEvent signals the event handle passed in place of a
// callback once per period. The event is auto-reset, so each Wait takes one tick.
uint32_t PeriodicTimer::Start(uint32_t periodMs) {
  Stop();
  auto setEvent = WinmmEntry<SetEventFn>("timeSetEvent");
  if (!setEvent) return ERROR_PROC_NOT_FOUND;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) return GetLastError();
  event_ = event;
  id_ = setEvent(periodMs, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  // Stop closes the event already stored in event_, so a later Wait reports ERROR_INVALID_HANDLE.
  if (id_ == 0) {
    Stop();
    return ERROR_GEN_FAILURE;  // timeSetEvent gives no reason
  }
  return 0;
}

// Returns 0 for a tick and ERROR_TIMEOUT when timeoutMs passes without one.
uint32_t PeriodicTimer::Wait(uint32_t timeoutMs) {
  if (!event_) return ERROR_INVALID_HANDLE;
  DWORD rc = WaitForSingleObject(event_, timeoutMs);
  if (rc == WAIT_OBJECT_0) return 0;
  return rc == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
}

void PeriodicTimer::Stop() {
  if (id_ != 0) {
    if (auto killEvent = WinmmEntry<KillEventFn>("timeKillEvent")) killEvent(id_);
    id_ = 0;
  }
  if (event_) CloseHandle(event_);
  event_ = nullptr;
}

// Resetting handle_ to null makes repeated Close calls, and the destructor after Close, do
// nothing.
void WaitableTimer::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace os
