/*
 * Runs timing stretches at time-critical priority and, when processor limiting is on, pins them to
 * one processor. Prepare gathers the processor count, affinity masks and timer capabilities once,
 * sets the realtime class and computes the pin mask. Enter and Leave then change and restore the
 * calling thread's priority and affinity on the outermost pair only. Every system call goes
 * through a TimingSystem table of function pointers. Per-thread nesting lives in threads_ under
 * lock_, while the masks and the limit flag are atomics read without the lock. A thread-local pin
 * depth lets OnPinnedProcessor leave an Enter's pin alone.
 */
#include "clock/critical_timing.h"

#include "os/clock.h"

namespace cw {

namespace {

// Pins held on this thread by the outermost Enter of any CCriticalTiming.
thread_local int t_pinDepth = 0;

uint32_t RealProcessAffinity(uint64_t& process, uint64_t& system) {
  return os::ProcessAffinity(process, system);
}

}  // namespace

const TimingSystem& RealTimingSystem() {
  // Built once on first call; the initializer list must follow the field order of TimingSystem,
  // since each pointer lands in the slot at its position.
  static const TimingSystem real{
      &os::ProcessorCount,         &RealProcessAffinity,     &os::SetProcessPriorityClass,
      &os::CurrentThreadPriority,  &os::SetCurrentThreadPriority, &os::SetCurrentThreadAffinity,
      &os::CurrentThreadId,        &os::QueryTimerPeriodCaps, &os::BeginTimerPeriod,
      &os::EndTimerPeriod,
  };
  return real;
}

// Example: 4 processors with process mask 0b0011 start at bit 3, find it outside the mask, and
// scan down to bit 1, giving 2.
uint64_t PinMaskFor(uint32_t processorCount, uint64_t processMask) {
  if (processorCount <= 1) return 1;
  // With more than 64 processors there is no bit for the highest one, so the mask starts at 0 and
  // is settled by the scan or by the final fallback to 1.
  uint64_t mask = processorCount <= 64 ? 1ull << (processorCount - 1) : 0;
  // The scan only runs for a non-zero process mask, so it always stops on a set bit; an empty mask
  // keeps the candidate.
  if ((mask & processMask) == 0 && processMask != 0) {
    mask = 1ull << 63;
    while ((mask & processMask) == 0) mask >>= 1;
  }
  return mask == 0 ? 1 : mask;
}

CCriticalTiming::CCriticalTiming(const TimingSystem& system) : system_(system) {}

CCriticalTiming::~CCriticalTiming() {
  // Sets the Normal class whether or not Prepare ever ran.
  system_.setProcessPriorityClass(os::PriorityClass::Normal);
  std::lock_guard<std::mutex> guard(lock_);
  if (timerPeriodRaised_) {
    system_.endTimerPeriod(1);
    timerPeriodRaised_ = false;
  }
}

void CCriticalTiming::Prepare() {
  std::lock_guard<std::mutex> guard(lock_);
  if (prepared_) return;
  processorCount_ = system_.processorCount();
  // A zero count is treated as one, so PinMaskFor returns processor 0.
  if (processorCount_ == 0) processorCount_ = 1;
  uint64_t processMask = 0;
  // A failed affinity query zeroes both masks; pinningPossible_ is then 0 and Enter never pins.
  if (system_.processAffinity(processMask, systemMask_) != 0) processMask = systemMask_ = 0;
  system_.setProcessPriorityClass(os::PriorityClass::Realtime);
  // A failed capabilities query reports 0 for both limits.
  if (system_.timerPeriodCaps(timerMinimum_, timerMaximum_) != 0) timerMinimum_ = timerMaximum_ = 0;
  processMask_.store(processMask, std::memory_order_relaxed);
  // Keeps process bits 1 to 15: mask 0x1 gives 0, so pinning is impossible; 0x3 gives 2.
  pinningPossible_.store(static_cast<uint32_t>(processMask & 0xFFFE), std::memory_order_relaxed);
  pinMask_.store(PinMaskFor(processorCount_, processMask), std::memory_order_relaxed);
  prepared_ = true;
}

void CCriticalTiming::Enter() {
  uint32_t thread = system_.currentThreadId();
  std::lock_guard<std::mutex> guard(lock_);
  // operator[] creates a zeroed entry on a thread's first Enter.
  ThreadState& state = threads_[thread];
  if (state.count > 0) {
    ++state.count;
    return;
  }
  state.saved = system_.currentThreadPriority();
  state.count = 1;
  const os::ThreadPriority critical = os::ThreadPriorityFromLevel(os::kThreadPriorityTimeCritical);
  // Skips the system call when the thread already runs at the critical level.
  if (!(state.saved == critical)) system_.setCurrentThreadPriority(critical);
  // Only a successful affinity set marks the stretch pinned, so a failed pin is never undone by
  // Leave.
  if (ProcessorLimit() && PinningPossible() != 0 &&
      system_.setCurrentThreadAffinity(PinMask()) == 0) {
    state.pinned = true;
    ++t_pinDepth;
  }
}

void CCriticalTiming::Leave() {
  uint32_t thread = system_.currentThreadId();
  std::lock_guard<std::mutex> guard(lock_);
  ThreadState& state = threads_[thread];
  if (state.count != 1) {
    // Inner Leaves only count down; an unmatched Leave at count 0 stays at 0 rather than going
    // negative.
    state.count = state.count < 1 ? 0 : state.count - 1;
    return;
  }
  if (!(system_.currentThreadPriority() == state.saved)) system_.setCurrentThreadPriority(state.saved);
  state.count = 0;
  state.saved = os::ThreadPriority{};
  // Unpin what this stretch pinned, even if the processor limit was switched off meanwhile.
  if (state.pinned) {
    // Restores the process affinity recorded by Prepare rather than any earlier per-thread mask.
    system_.setCurrentThreadAffinity(ProcessAffinityMask());
    state.pinned = false;
    --t_pinDepth;
  }
}

void CCriticalTiming::RaiseTimerPeriod() {
  std::lock_guard<std::mutex> guard(lock_);
  if (timerPeriodRaised_) return;
  // Records the raise only on a zero result, so the destructor ends only a period that really
  // began.
  if (system_.beginTimerPeriod(1) == 0) timerPeriodRaised_ = true;
}

bool CCriticalTiming::TimerPeriodRaised() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timerPeriodRaised_;
}

bool CCriticalTiming::Prepared() const {
  std::lock_guard<std::mutex> guard(lock_);
  return prepared_;
}

uint32_t CCriticalTiming::ProcessorCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return processorCount_;
}

uint64_t CCriticalTiming::SystemAffinityMask() const {
  std::lock_guard<std::mutex> guard(lock_);
  return systemMask_;
}

uint32_t CCriticalTiming::TimerPeriodMinimum() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timerMinimum_;
}

uint32_t CCriticalTiming::TimerPeriodMaximum() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timerMaximum_;
}

int32_t CCriticalTiming::NestingCount() const {
  uint32_t thread = system_.currentThreadId();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = threads_.find(thread);
  // A thread that never entered reports depth 0 without gaining an entry.
  return it == threads_.end() ? 0 : it->second.count;
}

bool CCriticalTiming::ShouldPinForRead() const {
  // t_pinDepth counts pins by any instance on this thread, so a pin held by Enter suppresses the
  // read's own pin and restore.
  return ProcessorLimit() && PinningPossible() != 0 && t_pinDepth == 0;
}

CCriticalTiming& CriticalTiming() {
  // Built on first call with RealTimingSystem; its destructor runs at static destruction.
  static CCriticalTiming instance;
  return instance;
}

}  // namespace cw
