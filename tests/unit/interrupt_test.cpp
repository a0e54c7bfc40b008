// Ctrl-C on Linux: the first SIGINT runs the callback and the run goes on; the second ends the
// process the system's way (killed by SIGINT), so a run that never looks at the stop event can
// still be interrupted.
#ifndef _WIN32
#include "os/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int> calls{0};

[[noreturn]] void InterruptTwice() {
  os::CatchInterrupt([] { calls.fetch_add(1); });
  raise(SIGINT);
  if (calls.load() != 1) std::_Exit(3);  // the first one must reach the callback, and only it
  raise(SIGINT);
  std::_Exit(0);  // never reached: the second one ends the process
}

TEST(InterruptDeathTest, FirstCtrlCCallsBackSecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InterruptTwice(), testing::KilledBySignal(SIGINT), "");
}

}  // namespace
#endif
