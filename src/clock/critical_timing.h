#pragma once
// CCriticalTiming: the short stretches in which the program measures time run at time-critical
// thread priority and, when processor limiting is on, pinned to one processor. Enter and Leave
// nest per thread; only the outermost pair changes priority and affinity.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "os/scheduling.h"

namespace cw {

// The system calls CCriticalTiming makes. RealTimingSystem() is the machine itself; tests hand
// in counting stand-ins to watch the nesting where the real calls are not permitted.
struct TimingSystem {
  uint32_t (*processorCount)();
  uint32_t (*processAffinity)(uint64_t& processMask, uint64_t& systemMask);
  uint32_t (*setProcessPriorityClass)(os::PriorityClass priorityClass);
  os::ThreadPriority (*currentThreadPriority)();
  uint32_t (*setCurrentThreadPriority)(const os::ThreadPriority& priority);
  uint32_t (*setCurrentThreadAffinity)(uint64_t mask);
  uint32_t (*currentThreadId)();
  uint32_t (*timerPeriodCaps)(uint32_t& minimumMs, uint32_t& maximumMs);
  uint32_t (*beginTimerPeriod)(uint32_t ms);
  uint32_t (*endTimerPeriod)(uint32_t ms);
};
const TimingSystem& RealTimingSystem();

// Pin mask of a machine: processor 0 on a single-processor machine, else the highest-numbered
// processor — or, when that one is outside the process's affinity, the highest one inside it.
uint64_t PinMaskFor(uint32_t processorCount, uint64_t processMask);

class CCriticalTiming {
 public:
  explicit CCriticalTiming(const TimingSystem& system = RealTimingSystem());
  // Back to the normal priority class; ends a raised timer period.
  virtual ~CCriticalTiming();
  CCriticalTiming(const CCriticalTiming&) = delete;
  CCriticalTiming& operator=(const CCriticalTiming&) = delete;

  // One-time set-up (later calls do nothing): processors and affinity masks, the realtime
  // priority class, timer capabilities, the pin mask.
  void Prepare();
  // Always in pairs on the same thread; they nest.
  void Enter();
  void Leave();

  // timeBeginPeriod(1), once; undone by the destructor.
  void RaiseTimerPeriod();
  bool TimerPeriodRaised() const;

  // "Critical Timing Processor Limit": pin timing stretches to the pin mask.
  void SetProcessorLimit(bool on) { processorLimit_.store(on, std::memory_order_relaxed); }
  bool ProcessorLimit() const { return processorLimit_.load(std::memory_order_relaxed); }

  bool Prepared() const;
  uint32_t ProcessorCount() const;
  uint64_t ProcessAffinityMask() const { return processMask_.load(std::memory_order_relaxed); }
  uint64_t SystemAffinityMask() const;
  // Process affinity AND 0xFFFE: non-zero when the process may run beside processor 0.
  uint32_t PinningPossible() const { return pinningPossible_.load(std::memory_order_relaxed); }
  uint64_t PinMask() const { return pinMask_.load(std::memory_order_relaxed); }
  uint32_t TimerPeriodMinimum() const;
  uint32_t TimerPeriodMaximum() const;
  // The calling thread's nesting depth.
  int32_t NestingCount() const;

  // Runs `read` pinned to the pin mask when processor limiting applies, then gives the thread
  // its process affinity back — unless an enclosing Enter already pinned this thread, whose pin
  // must outlive the read.
  template <typename Read>
  auto OnPinnedProcessor(Read&& read) -> decltype(read()) {
    bool pin = ShouldPinForRead();
    if (pin) system_.setCurrentThreadAffinity(PinMask());
    auto value = read();
    if (pin) system_.setCurrentThreadAffinity(ProcessAffinityMask());
    return value;
  }

 private:
  struct ThreadState {
    int32_t count = 0;
    os::ThreadPriority saved;
    bool pinned = false;  // this Enter pinned the thread; its Leave unpins it
  };

  bool ShouldPinForRead() const;

  const TimingSystem& system_;
  mutable std::mutex lock_;
  std::map<uint32_t, ThreadState> threads_;
  bool prepared_ = false;
  bool timerPeriodRaised_ = false;
  uint32_t processorCount_ = 1;
  uint64_t systemMask_ = 0;
  uint32_t timerMinimum_ = 0;
  uint32_t timerMaximum_ = 0;
  std::atomic<bool> processorLimit_{false};
  std::atomic<uint64_t> processMask_{0};
  std::atomic<uint32_t> pinningPossible_{0};
  std::atomic<uint64_t> pinMask_{1};
};

// The process-wide instance.
CCriticalTiming& CriticalTiming();

}  // namespace cw
