// Windows side of the timer facility.
#include "os/timers.h"

#include <windows.h>
#include <mmsystem.h>

namespace os {

void SleepMs(uint32_t ms) { Sleep(ms); }

uint32_t TimeGetTimeMs() { return timeGetTime(); }

WaitableTimer::~WaitableTimer() { Close(); }

uint32_t WaitableTimer::Create() {
  Close();
  HANDLE h = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (!h) return GetLastError();
  handle_ = h;
  return 0;
}

bool WaitableTimer::Valid() const { return handle_ != nullptr; }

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
  return rc == WAIT_OBJECT_0 ? 0 : GetLastError();
}

void WaitableTimer::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace os
