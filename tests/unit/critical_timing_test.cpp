// CCriticalTiming: nesting, pinning and priority changes, watched through a counting stand-in
// for the system, then once against the real scheduler.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clock/critical_timing.h"
#include "os/scheduling.h"

namespace {

using cw::CCriticalTiming;

// The stand-in machine: what the calls did, and what they answer.
struct FakeMachine {
  // Four processors, all open to the process, so the expected pin is 0x8 and the restore mask is
  // 0xF.
  uint32_t processors = 4;
  uint64_t processMask = 0xF;
  os::ThreadPriority threadPriority{0, 0};
  std::vector<os::PriorityClass> classes;
  std::vector<os::ThreadPriority> prioritySets;
  std::vector<uint64_t> affinitySets;
  int timerBegins = 0;
  int timerEnds = 0;
};
FakeMachine g_machine;

const cw::TimingSystem kFakeSystem{
    [] { return g_machine.processors; },
    [](uint64_t& process, uint64_t& system) {
      process = g_machine.processMask;
      system = g_machine.processMask;
      return uint32_t{0};
    },
    [](os::PriorityClass c) {
      g_machine.classes.push_back(c);
      return uint32_t{0};
    },
    [] { return g_machine.threadPriority; },
    [](const os::ThreadPriority& p) {
      g_machine.prioritySets.push_back(p);
      g_machine.threadPriority = p;
      return uint32_t{0};
    },
    [](uint64_t mask) {
      g_machine.affinitySets.push_back(mask);
      return uint32_t{0};
    },
    &os::CurrentThreadId,
    [](uint32_t& minimum, uint32_t& maximum) {
      // The minimum of 1 is what TimerPeriodMinimum must report.
      minimum = 1;
      maximum = 1000000;
      return uint32_t{0};
    },
    [](uint32_t) {
      ++g_machine.timerBegins;
      return uint32_t{0};
    },
    [](uint32_t) {
      ++g_machine.timerEnds;
      return uint32_t{0};
    },
};

const os::ThreadPriority kCritical = os::ThreadPriorityFromLevel(os::kThreadPriorityTimeCritical);

class CriticalTimingNesting : public ::testing::Test {
 protected:
  // A fresh record per test, so the size checks count only this test's calls.
  void SetUp() override { g_machine = FakeMachine{}; }
};

TEST_F(CriticalTimingNesting, OnlyTheOutermostPairChangesPriorityAndAffinity) {
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.SetProcessorLimit(true);
  const os::ThreadPriority before = g_machine.threadPriority;

  // Three Enters but one priority set to time-critical and one pin to 0x8: only the outermost
  // Enter changes anything.
  for (int i = 0; i < 3; ++i) timing.Enter();
  EXPECT_EQ(timing.NestingCount(), 3);
  ASSERT_EQ(g_machine.prioritySets.size(), 1u);
  EXPECT_EQ(g_machine.prioritySets[0], kCritical);
  ASSERT_EQ(g_machine.affinitySets.size(), 1u);
  EXPECT_EQ(g_machine.affinitySets[0], 0x8u);  // the highest of four processors

  timing.Leave();
  timing.Leave();
  EXPECT_EQ(g_machine.prioritySets.size(), 1u);
  EXPECT_EQ(g_machine.affinitySets.size(), 1u);

  // The third Leave closes the outermost pair and restores the priority read before it and the
  // process mask 0xF.
  timing.Leave();
  EXPECT_EQ(timing.NestingCount(), 0);
  ASSERT_EQ(g_machine.prioritySets.size(), 2u);
  EXPECT_EQ(g_machine.prioritySets[1], before);
  ASSERT_EQ(g_machine.affinitySets.size(), 2u);
  EXPECT_EQ(g_machine.affinitySets[1], 0xFu);  // back to the process's processors

  timing.Leave();  // one too many: nothing to undo, count stays 0
  EXPECT_EQ(timing.NestingCount(), 0);
  EXPECT_EQ(g_machine.prioritySets.size(), 2u);
  EXPECT_EQ(g_machine.affinitySets.size(), 2u);
}

TEST_F(CriticalTimingNesting, NoPriorityCallWhenAlreadyTimeCriticalNoPinWhenLimitOff) {
  // The thread is already time-critical, so Enter makes no priority call. The processor limit is
  // never switched on, so nothing is pinned.
  g_machine.threadPriority = kCritical;
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.Enter();
  timing.Leave();
  EXPECT_TRUE(g_machine.prioritySets.empty());
  EXPECT_TRUE(g_machine.affinitySets.empty());
}

TEST_F(CriticalTimingNesting, LeaveUnpinsWhatEnterPinnedEvenIfTheLimitWasSwitchedOff) {
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.SetProcessorLimit(true);
  timing.Enter();
  // Leave undoes the pin Enter made, not what the limit now says, so 0xF comes back.
  timing.SetProcessorLimit(false);
  timing.Leave();
  ASSERT_EQ(g_machine.affinitySets.size(), 2u);
  EXPECT_EQ(g_machine.affinitySets[1], 0xFu);
}

TEST_F(CriticalTimingNesting, ThreadsNestIndependently) {
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.Enter();
  int32_t otherCount = -1;
  std::thread other([&] {
    // A fresh thread starts at 0 even though this thread is inside a stretch.
    otherCount = timing.NestingCount();
    timing.Enter();
    timing.Leave();
  });
  other.join();
  EXPECT_EQ(otherCount, 0);
  EXPECT_EQ(timing.NestingCount(), 1);
  timing.Leave();
}

TEST_F(CriticalTimingNesting, ReadsArePinnedOutsideStretchesOnlyAndLeaveAnEnclosingPinAlone) {
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.SetProcessorLimit(true);
  // Outside a stretch the read is pinned to 0x8 and unpinned to 0xF around the callback, and the
  // callback's value is returned. Inside a stretch, Enter's pin is left as it is.
  EXPECT_EQ(timing.OnPinnedProcessor([] { return 7; }), 7);
  EXPECT_EQ(g_machine.affinitySets, (std::vector<uint64_t>{0x8, 0xF}));

  g_machine.affinitySets.clear();
  timing.Enter();
  timing.OnPinnedProcessor([] { return 0; });
  EXPECT_EQ(g_machine.affinitySets, (std::vector<uint64_t>{0x8}));  // only Enter's pin
  timing.Leave();
}

TEST_F(CriticalTimingNesting, PrepareOnceAndTheDestructorRestores) {
  {
    CCriticalTiming timing(kFakeSystem);
    timing.Prepare();
    timing.Prepare();
    // A second Prepare sets no second class and a second RaiseTimerPeriod begins no second period.
    // Leaving the scope restores Normal and ends the period once.
    EXPECT_EQ(g_machine.classes, (std::vector<os::PriorityClass>{os::PriorityClass::Realtime}));
    EXPECT_EQ(timing.TimerPeriodMinimum(), 1u);
    timing.RaiseTimerPeriod();
    timing.RaiseTimerPeriod();
    EXPECT_EQ(g_machine.timerBegins, 1);
  }
  EXPECT_EQ(g_machine.classes.back(), os::PriorityClass::Normal);
  EXPECT_EQ(g_machine.timerEnds, 1);
}

TEST_F(CriticalTimingNesting, SingleProcessorMachinePinsNothing) {
  g_machine.processors = 1;
  g_machine.processMask = 0x1;
  CCriticalTiming timing(kFakeSystem);
  timing.Prepare();
  timing.SetProcessorLimit(true);
  // With one processor the pin is 0x1 and PinningPossible reports 0, so neither stretches nor
  // pinned reads touch the affinity.
  EXPECT_EQ(timing.PinMask(), 1u);
  EXPECT_EQ(timing.PinningPossible(), 0u);
  timing.Enter();
  timing.OnPinnedProcessor([] { return 0; });
  timing.Leave();
  EXPECT_TRUE(g_machine.affinitySets.empty());
}

TEST(PinMask, HighestProcessorTheProcessMayUse) {
  // The pin is the highest processor bit inside the process mask: {4, 0x5} gives 0x4, and 70
  // processors clip to bit 63. An empty mask falls back to bit count - 1, which is 0x8 for four
  // processors.
  struct {
    uint32_t count;
    uint64_t processMask;
    uint64_t pin;
  } cases[] = {
      {1, 0x1, 0x1},
      {2, 0x3, 0x2},
      {8, 0xFF, 0x80},
      {4, 0x3, 0x2},    // processor 3 is outside the affinity: the highest allowed instead
      {4, 0x5, 0x4},
      {70, ~0ull, 1ull << 63},  // more processors than a 64-bit mask holds
      {4, 0x0, 0x8},    // affinity unknown: the rule as it stands
  };
  for (const auto& c : cases)
    EXPECT_EQ(cw::PinMaskFor(c.count, c.processMask), c.pin) << c.count << " " << c.processMask;
}

// Against the real scheduler: time-critical inside the stretch, the old scheduling after it;
// where the system refuses SCHED_FIFO, the pin still shows the stretch's edges.
TEST(CriticalTimingReal, StretchChangesAndRestoresTheCallingThread) {
  CCriticalTiming timing;
  timing.Prepare();
  timing.SetProcessorLimit(true);
  const os::ThreadPriority before = os::CurrentThreadPriority();
  uint64_t processMask = 0, systemMask = 0;
  ASSERT_EQ(os::ProcessAffinity(processMask, systemMask), 0u);
  // Probe whether time-critical scheduling is allowed here, then put the old priority back before
  // the stretch starts.
  bool fifoPermitted = os::SetCurrentThreadPriority(kCritical) == 0;
  os::SetCurrentThreadPriority(before);

  timing.Enter();
  timing.Enter();
  os::ThreadPriority inside = os::CurrentThreadPriority();
  uint64_t insideMask = 0;
  os::ProcessAffinity(insideMask, systemMask);
  timing.Leave();
  // Between the two Leaves the thread is still inside the outer stretch and must stay
  // time-critical.
  os::ThreadPriority stillInside = os::CurrentThreadPriority();
  timing.Leave();

  if (fifoPermitted) {
    EXPECT_EQ(inside, kCritical);
    EXPECT_EQ(stillInside, kCritical);
  }
  EXPECT_EQ(os::CurrentThreadPriority(), before);
#ifndef _WIN32  // Linux reads the calling thread's own mask; Windows only the process's
  if (timing.PinningPossible() != 0) {
    EXPECT_EQ(insideMask, timing.PinMask());
  }
#endif
  // After the stretch the affinity must be the process's original mask again.
  uint64_t afterMask = 0;
  os::ProcessAffinity(afterMask, systemMask);
  EXPECT_EQ(afterMask, processMask);
  // The skip comes after the checks, so it only marks a run where neither edge of the stretch
  // could be observed.
  if (!fifoPermitted && timing.PinningPossible() == 0)
    GTEST_SKIP() << "neither SCHED_FIFO nor a second processor available here";
}

}  // namespace
