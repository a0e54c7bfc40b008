// Windows side of the scheduling facility.
#include "os/scheduling.h"

#include <windows.h>

namespace os {

// The enum values go in unchanged as the Windows class constants.
uint32_t SetProcessPriorityClass(PriorityClass priorityClass) {
  // Without the privilege for the real-time class Windows gives the high class, and succeeds.
  return SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(priorityClass)) ? 0 : GetLastError();
}

// The first field is always 0 on this side; only the level matters.
ThreadPriority ThreadPriorityFromLevel(int32_t level) { return ThreadPriority{0, level}; }

ThreadPriority CurrentThreadPriority() {
  int level = GetThreadPriority(GetCurrentThread());
  // A failed query reads as level 0, the normal priority.
  return ThreadPriority{0, level == THREAD_PRIORITY_ERROR_RETURN ? 0 : level};
}

uint32_t SetCurrentThreadPriority(const ThreadPriority& priority) {
  return SetThreadPriority(GetCurrentThread(), priority.level) ? 0 : GetLastError();
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

uint32_t ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // A zero count is reported as 1, so callers can divide by it.
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

uint32_t ProcessAffinity(uint64_t& processMask, uint64_t& systemMask) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return GetLastError();
  processMask = process;
  systemMask = system;
  return 0;
}

uint32_t CurrentIdealProcessor() {
  // Passing MAXIMUM_PROCESSORS only queries: it returns the current ideal processor without
  // changing it. A failure reads as processor 0.
  DWORD previous = SetThreadIdealProcessor(GetCurrentThread(), MAXIMUM_PROCESSORS);
  return previous == static_cast<DWORD>(-1) ? 0 : previous;
}

uint32_t SetCurrentThreadIdealProcessor(uint32_t processor) {
  return SetThreadIdealProcessor(GetCurrentThread(), processor) == static_cast<DWORD>(-1) ? GetLastError() : 0;
}

uint32_t SetCurrentThreadAffinity(uint64_t mask) {
  // On a 32-bit build, mask bits above 31 are lost in the cast.
  return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask)) ? 0 : GetLastError();
}

}  // namespace os
