// The clock tests' sweeps against an injected clock control: every set is checked, a refusal or
// the stop event ends the sweep, and the rate is given back on every way out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clock/adjustment_commands.h"
#include "clock/clock_control.h"
#include "clock/clock_test_settings.h"
#include "clock/clock_test.h"
#include "clock/precise_time_commands.h"
#include "clock/rate_sweep.h"
#include "common/process_state.h"

namespace {

// Records what was asked of the clock; the n-th set (counting from 1) is refused with `refusal`.
class RecordingClock : public cw::ClockControl {
 public:
  // Query hands back `current`, which follows every accepted Set, with 40000 and false in the
  // other two fields.
  uint32_t Query(os::TimeAdjustment& out) override {
    out = {current, 40000, false};
    return 0;
  }
  uint32_t Set(uint32_t adjustment, bool disabled) override {
    // The counter is shared with SetPrecise, so refuseAt numbers every set of either kind in call
    // order. The default -1 is never reached because sets only counts up from 1. A refused set
    // records nothing and leaves `current` as it was.
    if (++sets == refuseAt) return refusal;
    setValues.push_back(adjustment);
    // Every accepted ordinary set in these tests must leave the adjustment enabled.
    EXPECT_FALSE(disabled);
    current = adjustment;
    return 0;
  }
  uint32_t QueryPrecise(os::PreciseTimeAdjustment& out) override {
    // Scaling by 100 makes the precise increment follow the ordinary one: the initial 40000 reads
    // as 4000000, the value the precise sweep test passes in.
    out = {static_cast<uint64_t>(current) * 100, 4000000, false};
    return 0;
  }
  uint32_t SetPrecise(uint64_t adjustment, bool) override {
    if (++sets == refuseAt) return refusal;
    preciseValues.push_back(adjustment);
    return 0;
  }
  // Each call is counted and its file time kept even when timeRefusal makes it fail, so a refused
  // first attempt still shows up in timeSets.
  uint32_t SetTime(uint64_t fileTime) override {
    ++timeSets;
    lastTime = fileTime;
    return timeRefusal;
  }
  // Counted so each test can check that the rate was given back exactly once, whatever ended the
  // run.
  uint32_t Restore() override {
    ++restores;
    return 0;
  }

  int sets = 0;
  int refuseAt = -1;
  uint32_t refusal = 1314;
  uint32_t current = 40000;
  std::vector<uint32_t> setValues;
  std::vector<uint64_t> preciseValues;
  int timeSets = 0;
  uint64_t lastTime = 0;
  uint32_t timeRefusal = 0;
  int restores = 0;
};

struct Captured {
  uint32_t status;
  std::string out;
};

// Runs run() inside gtest's stdout capture so the printed lines can be searched afterwards. The
// status is taken before the captured text is read.
template <typename Run>
Captured Capture(Run run) {
  testing::internal::CaptureStdout();
  uint32_t status = run();
  return {status, testing::internal::GetCapturedStdout()};
}

// The sampler ignores the rate that was set. Each call counts itself and reports 2500000 hns of
// counter time against 2500250 hns of system time, so every adjustment gets the ratio 2500250 /
// 2500000 = 1.0001.
cw::RateMeasure FixedMeasure(int& calls) {
  return [&calls](cw::RateSample& s) {
    ++calls;
    s.counterHns = 2500000;
    s.systemHns = 2500250;
    return 0u;
  };
}

TEST(RateSweep, SetsEveryAdjustmentAroundTheIncrementAndMarksIt) {
  RecordingClock clock;
  int measured = 0;
  cw::StopEvent stop;
  Captured r = Capture([&] { return cw::RunRateSweep(clock, 40000, FixedMeasure(measured), stop); });
  EXPECT_EQ(r.status, 0u);
  // Around 40000 the sweep covers 40000 - 16 through 40000 + 16, which is 33 adjustments, each set
  // and measured once.
  ASSERT_EQ(clock.setValues.size(), 33u);
  EXPECT_EQ(clock.setValues.front(), 39984u);
  EXPECT_EQ(clock.setValues.back(), 40016u);
  EXPECT_EQ(measured, 33);
  EXPECT_EQ(clock.restores, 1);
  EXPECT_NE(r.out.find("Adj 39984 (-16): 2500000 hns, ratio 1.0001000 = 1.0001000 secs/sec\n"), std::string::npos);
  // The increment itself is printed with offset +0 and marked by a trailing asterisk, which the
  // other lines lack.
  EXPECT_NE(r.out.find("Adj 40000 ( +0): 2500000 hns, ratio 1.0001000 = 1.0001000 secs/sec *\n"), std::string::npos);
}

TEST(RateSweep, EndsAtARefusalOrTheStopEventAndGivesTheRateBack) {
  {  // refused half-way: nothing measured for the refused rate, the refusal's status
    RecordingClock clock;
    // Sets 1 to 4 are 39984 to 39987 and are measured. The fifth, 39988, is refused, so no line is
    // printed for it, and the refusal's status is returned after the rate is given back.
    clock.refuseAt = 5;
    int measured = 0;
    cw::StopEvent stop;
    Captured r = Capture([&] { return cw::RunRateSweep(clock, 40000, FixedMeasure(measured), stop); });
    EXPECT_EQ(r.status, 1314u);
    EXPECT_EQ(measured, 4);
    EXPECT_EQ(clock.restores, 1);
    EXPECT_NE(r.out.find("Warning: SetSystemTimeAdjustment failed; error 1314\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Adj 39988"), std::string::npos) << r.out;
  }
  {  // the stop event set during a measurement
    RecordingClock clock;
    cw::StopEvent stop;
    int measured = 0;
    auto stopping = [&](cw::RateSample& s) {
      // Setting the stop event during the third measurement ends the sweep after three sets, and
      // 1223 comes back instead of 0.
      if (++measured == 3) stop.Set();
      s.counterHns = s.systemHns = 2500000;
      return 0u;
    };
    Captured r = Capture([&] { return cw::RunRateSweep(clock, 40000, stopping, stop); });
    EXPECT_EQ(r.status, 1223u);
    EXPECT_EQ(clock.setValues.size(), 3u);
    EXPECT_EQ(clock.restores, 1);
  }
  {  // a measurement that gave up (the clock never got there)
    RecordingClock clock;
    cw::StopEvent stop;
    // The sampler returns 1460 on its first call, and the sweep passes that status straight back.
    Captured r = Capture([&] { return cw::RunRateSweep(clock, 40000, [](cw::RateSample&) { return 1460u; }, stop); });
    EXPECT_EQ(r.status, 1460u);
    EXPECT_EQ(clock.restores, 1);
  }
}

TEST(PreciseSweeps, CheckEverySetAndSkipTheSecondSweepBelow512) {
  {
    RecordingClock clock;
    cw::StopEvent stop;
    Captured r = Capture([&] { return cw::RunPreciseSweeps(clock, {40000, 4000000}, stop); });
    EXPECT_EQ(r.status, 0u);
    // With the clock at 40000 and a precise increment of 4000000, 11 ordinary sets come first.
    // They are followed by 17 precise ones spanning 4000000 - 512 to 4000000 + 512.
    EXPECT_EQ(clock.setValues.size(), 11u);
    ASSERT_EQ(clock.preciseValues.size(), 17u);
    EXPECT_EQ(clock.preciseValues.front(), 4000000u - 512);
    EXPECT_EQ(clock.preciseValues.back(), 4000000u + 512);
    EXPECT_EQ(clock.restores, 1);
  }
  {
    RecordingClock clock;
    cw::StopEvent stop;
    // A precise increment of 511 is below the 512 span, so the second sweep is skipped and the
    // status stays 0.
    Captured r = Capture([&] { return cw::RunPreciseSweeps(clock, {40000, 511}, stop); });
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(clock.preciseValues.empty());
  }
  {  // the first precise set refused
    RecordingClock clock;
    // Because the set counter is shared, the 12th set is the first precise one, right after the 11
    // ordinary sets.
    clock.refuseAt = 12;
    clock.refusal = 87;
    cw::StopEvent stop;
    Captured r = Capture([&] { return cw::RunPreciseSweeps(clock, {40000, 4000000}, stop); });
    EXPECT_EQ(r.status, 87u);
    EXPECT_TRUE(clock.preciseValues.empty());
    EXPECT_EQ(clock.restores, 1);
    EXPECT_NE(r.out.find("Warning: SetSystemTimeAdjustment failed; error 87\n"), std::string::npos);
  }
}

// Kept at namespace scope because RunSpeedSteps takes RecordSample as a plain function, which
// cannot capture. Each case clears it first.
std::vector<std::string> samples;
void RecordSample(const char* label, bool) { samples.emplace_back(label); }

TEST(SpeedSteps, ARefusedSetSkipsWhatDependsOnIt) {
  struct Case {
    int refuseAt;
    uint32_t status;
    size_t samples;
  };
  // Each case is {set to refuse, expected status, expected samples}. With no refusal there are 4
  // samples, refusing the first set gives none, and refusing the second keeps 2.
  for (Case c : {Case{-1, 0, 4}, Case{1, 1314, 0}, Case{2, 1314, 2}}) {
    RecordingClock clock;
    clock.refuseAt = c.refuseAt;
    samples.clear();
    Captured r = Capture([&] { return cw::RunSpeedSteps(clock, 156250, RecordSample); });
    EXPECT_EQ(r.status, c.status) << c.refuseAt;
    EXPECT_EQ(samples.size(), c.samples) << c.refuseAt;
  }
  RecordingClock clock;
  samples.clear();
  Capture([&] { return cw::RunSpeedSteps(clock, 156250, RecordSample); });
  // From 156250 the steps set half, 78125, and then double, 312500.
  EXPECT_EQ(clock.setValues, (std::vector<uint32_t>{78125, 312500}));
}

TEST(Reliability, TheTimeOfDayIsSetBackToStartPlusElapsedOnce) {
  RecordingClock clock;
  double result = -1.0;
  uint64_t before = os::SystemFileTime();
  EXPECT_EQ(cw::MeasureReliability(clock, result), 0u);
  uint64_t after = os::SystemFileTime();
  // The run makes 25 * 500 = 12500 time sets plus one closing set, 12501 in all.
  EXPECT_EQ(clock.timeSets, 25 * 500 + 1);
  // The closing set is the start plus the counter's elapsed time: within the run.
  EXPECT_GE(clock.lastTime + 200000, before);
  // 200000 hns is 20 ms of slack on each side of the window measured around the run.
  EXPECT_LE(clock.lastTime, after + 200000);
  EXPECT_GE(result, -20.0);

  RecordingClock refusing;
  // When the very first time set is refused, MeasureReliability returns that status and makes no
  // closing set, so SetTime is counted once.
  refusing.timeRefusal = 1314;
  EXPECT_EQ(cw::MeasureReliability(refusing, result), 1314u);
  EXPECT_EQ(refusing.timeSets, 1) << "nothing was set, so nothing is set back";
}

// A failed start-up read leaves the triple at 0: the tests that need the increment refuse with
// that read's status instead of dividing by it or sweeping around 0.
TEST(StartupAdjustment, AFailedReadIsRefusedWithItsStatus) {
  cw::ClockTestSettings settings;
  settings.yes = true;
  // "+1" parses as a valid offset on its own, so a refusal can only come from the failed start-up
  // read.
  settings.argument = "+1";
  settings.startupStatus = 1359;
  // Each entry pairs a command name, used only to label failures, with a call that runs that
  // command against the clock it is given.
  const std::pair<const char*, std::function<uint32_t(RecordingClock&)>> commands[] = {
      {"-gsta", [&](RecordingClock&) { return cw::ShowTimeAdjustment(settings); }},
      {"-t3", [&](RecordingClock& c) { return cw::RunRateSweepCommand(settings, c, false); }},
      {"-ssta", [&](RecordingClock& c) { return cw::SetTimeAdjustmentCommand(settings, c); }},
  };
  for (const auto& [name, run] : commands) {
    RecordingClock clock;
    Captured r = Capture([&] { return run(clock); });
    EXPECT_EQ(r.status, 1359u) << name;
    EXPECT_NE(r.out.find("Warning: GetSystemTimeAdjustment failed; error 1359\n"), std::string::npos) << name;
    EXPECT_EQ(r.out.find("TimeAdjustment ="), std::string::npos) << name;
    // No set of either kind may reach the clock once the start-up read has failed.
    EXPECT_EQ(clock.sets, 0) << name;
  }
}

}  // namespace
