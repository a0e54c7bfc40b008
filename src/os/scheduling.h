#pragma once
// The scheduling facility: process priority class, the calling thread's priority and processor
// affinity, processor count and thread id.
//
// Windows: SetPriorityClass, Get/SetThreadPriority, GetProcessAffinityMask,
// SetThreadAffinityMask, GetSystemInfo, GetCurrentThreadId.
// Linux: the nice value stands for the priority class, sched policies for thread priorities,
// sched_get/setaffinity for affinity.
#include <cstdint>

namespace os {

enum class PriorityClass : uint32_t {
  Idle = 0x40,
  Normal = 0x20,
  High = 0x80,
  Realtime = 0x100,
};
// Linux: nice 19 (idle), 0 (normal), -10 (high), -20 (realtime). Linux keeps the nice value per
// thread: it applies to the calling thread and the threads it starts afterwards (the program sets
// it at start, before any other thread). A process without the privilege to go that far gets the
// strongest value it may have (RLIMIT_NICE), silently, the way Windows gives high instead of
// realtime to an unprivileged process; the status then is still 0.
uint32_t SetProcessPriorityClass(PriorityClass priorityClass);

// The calling thread's scheduling, exactly enough to put it back later. Windows: `level` is the
// thread priority (-15..15), `policy` 0. Linux: `policy` is the sched policy and `level` its
// static priority.
struct ThreadPriority {
  int32_t policy = 0;
  int32_t level = 0;
  friend bool operator==(const ThreadPriority&, const ThreadPriority&) = default;
};

inline constexpr int32_t kThreadPriorityTimeCritical = 15;
inline constexpr int32_t kThreadPriorityNormal = 0;
inline constexpr int32_t kThreadPriorityIdle = -15;

// The scheduling that stands for a Windows thread priority level. Linux: 15 (time-critical) is
// SCHED_FIFO at priority 80 (above threaded interrupt handlers, below the kernel's own watchdog
// and migration threads); -15 (idle) is SCHED_IDLE; everything else SCHED_OTHER.
ThreadPriority ThreadPriorityFromLevel(int32_t level);
ThreadPriority CurrentThreadPriority();
// Applies to the calling thread only. Linux without the privilege for SCHED_FIFO at the asked
// priority: the highest RLIMIT_RTPRIO allows, else the status 1314 and nothing changes.
uint32_t SetCurrentThreadPriority(const ThreadPriority& priority);

uint32_t CurrentThreadId();
// Logical processors of the machine (at least 1).
uint32_t ProcessorCount();
// Processors the process may run on, and those the system has (bit n = processor n, up to 64).
uint32_t ProcessAffinity(uint64_t& processMask, uint64_t& systemMask);
uint32_t SetCurrentThreadAffinity(uint64_t mask);
// The calling thread's ideal processor. Windows: SetThreadIdealProcessor (asking for 64 reads it
// without change). Linux has no ideal processor: the read answers the processor the thread runs
// on now (sched_getcpu) and the set answers 50.
uint32_t CurrentIdealProcessor();
uint32_t SetCurrentThreadIdealProcessor(uint32_t processor);

}  // namespace os
