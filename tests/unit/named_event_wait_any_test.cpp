// Waiting for the first of several named events, on both targets against the real objects.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/named_event.h"
#include "os/process.h"

namespace {

// The process id in each name keeps test processes running at the same time from sharing events.
std::string EventName(const char* what) {
  return "Local\\cwcheck-waitany-" + std::to_string(os::ProcessId()) + "-" + what;
}

// One manual-reset and two auto-reset events. The order in all fixes the indexes WaitAny reports:
// 0 for manual, 1 and 2 for the auto ones.
struct ThreeEvents {
  os::NamedEvent manual, autoA, autoB;
  os::NamedEvent* all[3] = {&manual, &autoA, &autoB};
  ThreeEvents() {
    bool existed = false;
    EXPECT_EQ(os::NamedEvent::Create(EventName("manual"), true, manual, existed), 0u);
    EXPECT_EQ(os::NamedEvent::Create(EventName("auto-a"), false, autoA, existed), 0u);
    EXPECT_EQ(os::NamedEvent::Create(EventName("auto-b"), false, autoB, existed), 0u);
  }
};

TEST(WaitAny, LowestSignalledIndexWinsAndOnlyThatAutoResetEventIsConsumed) {
  ThreeEvents e;
  size_t index = 99;
  ASSERT_EQ(e.autoA.Set(), 0u);
  ASSERT_EQ(e.autoB.Set(), 0u);
  // A timeout of 0 polls. With indexes 1 and 2 both set, 1 is reported and only it is reset, so
  // autoB still passes a wait while autoA times out with 258.
  ASSERT_EQ(os::WaitAny(e.all, 3, 0, index), 0u);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(e.autoB.Wait(0), 0u) << "the later event must stay signalled";
  EXPECT_EQ(e.autoA.Wait(0), 258u) << "the winning auto-reset event is consumed";

  // A manual-reset event stays set and keeps winning over later ones.
  ASSERT_EQ(e.manual.Set(), 0u);
  ASSERT_EQ(e.autoB.Set(), 0u);
  // A wait does not reset the manual event, so index 0 wins again and autoB stays set.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(os::WaitAny(e.all, 3, 0, index), 0u);
    EXPECT_EQ(index, 0u);
  }
  EXPECT_EQ(e.autoB.Wait(0), 0u);
}

TEST(WaitAny, TimesOutAfterTheGivenTimeAndWakesForALateSignal) {
  ThreeEvents e;
  size_t index = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::WaitAny(e.all, 3, 50, index), 258u);
  // Checking for 45 ms instead of 50 leaves room for timer granularity, and a timeout leaves index
  // unchanged.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_EQ(index, 99u);

  // Signalled from another handle of the same object, as another process would.
  os::NamedEvent other;
  ASSERT_EQ(os::NamedEvent::Open(EventName("auto-b"), other), 0u);
  ASSERT_EQ(other.Set(), 0u);
  ASSERT_EQ(os::WaitAny(e.all, 3, 1000, index), 0u);
  EXPECT_EQ(index, 2u);
}

TEST(WaitAny, RefusesAnEmptyListOrAnEventNotOpen) {
  ThreeEvents e;
  os::NamedEvent closed;
  os::NamedEvent* withClosed[2] = {&e.autoA, &closed};
  size_t index = 0;
  // A count of zero and an unopened event both return 87 instead of waiting.
  EXPECT_EQ(os::WaitAny(e.all, 0, 0, index), 87u);
  EXPECT_EQ(os::WaitAny(withClosed, 2, 0, index), 87u);
}

}  // namespace
