/*
 * Runs the four counter tests. Each test opens a ReportFile, passes CounterTestPreamble, then
 * reads the performance counter against the time of day; the arithmetic and report text come from
 * the counter_figures functions. The tests that change the rate declare a RateRestoreGuard before
 * a MeasuringContext, so C++ destroys the context first: critical timing is left before the rate
 * is given back. Every test returns a status code, and only a final kSuccess lets ReportFile write
 * the -out file.
 */
#include "clock/counter_tests.h"

#include <inttypes.h>

#include <string>
#include <vector>

#include "clock/adjustment_commands.h"
#include "clock/clock_control.h"
#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "clock/counter_figures.h"
#include "clock/critical_timing.h"
#include "clock/system_clock.h"
#include "common/error_text.h"
#include "common/local_only.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "os/clock.h"
#include "os/clock_control.h"
#include "os/files.h"
#include "os/scheduling.h"
#include "os/system_facts.h"
#include "os/timers.h"

namespace cw {

namespace {

// Time of day is counted in hundred-nanosecond units (hns), so one second is 10^7 of them.
constexpr uint64_t kHnsPerSecond = 10000000;
constexpr uint32_t kClockWaitSeconds = 10;    // a second of the clock may take this long by the counter
constexpr uint32_t kTimerPeriodMs = 1000;
constexpr uint32_t kTimerWaitMs = 2500;        // a period that does not end by then has stopped
constexpr char kClockTimedOut[] = "Timed out waiting for the clock\n";

// Ctrl-C ends a test between measured periods (never inside one); the guards then give the rate back.
bool StopAsked() { return ProcessStopEvent().IsSet(); }

// Keeps what the command shows and, when it ends with 0, writes that text (without colours) to
// the -out file through a temporary file: an existing file stays whole after a refusal.
class ReportFile {
 public:
  // An empty path means no -out file: nothing is recorded and Finish returns the result untouched.
  explicit ReportFile(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) Output().Attach(recorder_);
  }
  ~ReportFile() {
    if (!path_.empty()) Output().Detach(recorder_);
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  uint32_t Finish(uint32_t result) {
    // On failure or with no file, the recorder stays attached until the destructor detaches it.
    if (path_.empty() || result != status::kSuccess) return result;
    Output().Detach(recorder_);
    std::string text = recorder_.text();
    std::string path;
    // Emptying path_ stops the destructor from detaching the recorder a second time.
    path.swap(path_);
    if (uint32_t failed = os::ReplaceFileAtomically(path, text)) {
      PrintColoured(os::kColourError, "Unable to write %s: %s\n", path.c_str(), ErrorText(failed).c_str());
      return failed;
    }
    return result;
  }

 private:
  std::string path_;
  PlainTextRecorder recorder_;
};

// The time of day a test reads: precise unless the system has none or -noprecise was given.
struct TimeSource {
  // The source is chosen once, so every reading in a test comes from the same clock.
  explicit TimeSource(const ClockTestSettings& settings)
      : precise(SystemClock().PreciseTimeAvailable() && !settings.noPrecise) {}
  uint64_t Now() const { return precise ? SystemClock().PreciseNow() : os::SystemFileTime(); }
  const char* Name() const { return precise ? "GSTPAFT" : "GSTAFT"; }
  bool precise;
};

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// The parser follows the form the system reports, not the text, because a Linux command line and
// Windows start options use different words.
BootOptions BootOptionsOfSystem() {
  std::string text = os::ReadBootOptions();
  return os::BootOptionsFormOfSystem() == os::BootOptionsForm::KernelCommandLine ? ParseKernelCommandLine(text)
                                                                                 : ParseWindowsStartOptions(text);
}

// "NtTimerResolution" to "UsePlatformClock": the lines every header ends with.
void PrintClockFlags(bool withTimerResolution) {
  BootOptions boot = BootOptionsOfSystem();
  if (withTimerResolution) Print("NtTimerResolution     = %u\n", SystemClock().TimerResolution());
  Print("InvariantTSC          = %s\nDisableDynamicTick    = %s\nUsePlatformClock      = %s\n",
        TrueFalse(CSystemClock::HasInvariantTsc()), TrueFalse(boot.disableDynamicTick),
        TrueFalse(boot.usePlatformClock));
}

// Only the process mask is used; the system mask is read and thrown away.
uint64_t ProcessMask() {
  uint64_t processMask = 0, systemMask = 0;
  os::ProcessAffinity(processMask, systemMask);
  return processMask;
}

// The measuring thread's place and the timing context the rate tests run in, left on every way out.
class MeasuringContext {
 public:
  // The whole process mask is set first so an earlier pinning does not carry over. The timer
  // period is raised before Enter, and the destructor only calls Leave.
  MeasuringContext() {
    os::SetCurrentThreadAffinity(ProcessMask());
    os::SetCurrentThreadIdealProcessor(0);  // a hint; Linux has none
    CriticalTiming().RaiseTimerPeriod();
    CriticalTiming().Enter();
  }
  ~MeasuringContext() { CriticalTiming().Leave(); }
  MeasuringContext(const MeasuringContext&) = delete;
  MeasuringContext& operator=(const MeasuringContext&) = delete;
};

// The preamble of the counter tests: remote target, time service, the start-up read, the -rate
// value (checked before anything changes), then the confirmation.
uint32_t CounterTestPreamble(const ClockTestSettings& settings, bool checkRate) {
  // Every refusal comes before ConfirmClockChange, so the user is never asked about a change that
  // would be refused.
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (uint32_t refused = RefuseWhileServiceRuns()) return refused;
  if (uint32_t refused = RefuseWithoutStartupAdjustment(settings)) return refused;
  // An increment of 0 is refused here, which also keeps the divisions by it in RunCounterTest and
  // RunCounterRateSweep from ever dividing by zero.
  if (settings.startup.increment == 0) {
    WarnAdjustmentUnread(status::kInvalidParameter);
    return status::kInvalidParameter;
  }
  // -qpc and -qpc2 pass checkRate false, because they never set settings.rate.
  if (checkRate && settings.rate != 0 && !os::TimeAdjustmentInRange(settings.rate, settings.startup.increment)) {
    Print("The rate %u is outside the range this system's clock can take\n", settings.rate);
    return status::kInvalidParameter;
  }
  return ConfirmClockChange(settings.yes);
}

// ---- -qpc ------------------------------------------------------------------------------------

struct AffinityVariant {
  const char* name;
  // First is mask 1 (processor 0) and Second is mask 2 (processor 1).
  enum class Mask { Process, First, Second } mask;
  int32_t idealProcessor;  // -1: leave it
};
const AffinityVariant kAffinityVariants[] = {
    {"defaults", AffinityVariant::Mask::Process, -1},
    {"Aff0", AffinityVariant::Mask::First, -1},
    {"Affx", AffinityVariant::Mask::Second, -1},
    {"Ideal0", AffinityVariant::Mask::Process, 0},
    {"Idealx", AffinityVariant::Mask::Process, 1},
};

struct SecondPair {
  double qpc = 0, tod = 0;
};

void PrintPairLine(const char* label, const SecondPair& p) {
  Print("    %s QPC %0.7f secs, TOD %0.7f secs, Diff %+0.7f\n", label, p.qpc, p.tod, p.qpc - p.tod);
}

// N seconds measured one way: 0, 1460 (after the message) when the clock never got there, or
// 1223 when stopped.
template <typename Measure>
uint32_t RunPairs(uint32_t count, Measure measure) {
  // CounterTestCount never returns 0, so the average below never divides by zero. With count 10
  // the lines run "Test 01:" to "Test 10:".
  SecondPair sum;
  for (uint32_t i = 1; i <= count; ++i) {
    if (StopAsked()) return status::kCancelled;
    SecondPair p;
    if (!measure(p)) {
      Print("%s", kClockTimedOut);
      return status::kTimeout;
    }
    sum.qpc += p.qpc;
    sum.tod += p.tod;
    PrintPairLine(Format("Test %02u:", i).c_str(), p);
    FlushOutput();
  }
  PrintPairLine("*Avg*   ", SecondPair{sum.qpc / count, sum.tod / count});
  FlushOutput();
  return status::kSuccess;
}

uint32_t RunAffinityVariant(const AffinityVariant& v, uint32_t count, uint64_t processMask, uint32_t ideal0,
                            const TimeSource& tod) {
  // A Process variant keeps the mask the process started with, and only its ideal processor
  // differs.
  uint64_t mask = v.mask == AffinityVariant::Mask::Process ? processMask
                  : v.mask == AffinityVariant::Mask::First ? 1 : 2;
  uint32_t ideal = v.idealProcessor < 0 ? ideal0 : static_cast<uint32_t>(v.idealProcessor);
  Print("\nThread affinity 0x%08" PRIX64 ", Ideal proc %u (test of %s)\n", mask, ideal, v.name);
  // Outside the process's processors the set cannot hold (Windows refuses it; Linux would let the
  // thread leave the mask it was started with).
  uint32_t failed = (mask & ~processMask) != 0 ? status::kInvalidParameter : os::SetCurrentThreadAffinity(mask);
  if (!failed && v.idealProcessor >= 0) failed = os::SetCurrentThreadIdealProcessor(ideal);
  // A variant that cannot be placed is skipped with success, so the remaining variants still run.
  if (failed) {
    Print("  Skipped: error %u\n", failed);
    return status::kSuccess;
  }
  const uint64_t f = SystemClock().CounterFrequency();
  const double fd = static_cast<double>(f);
  Print("  Comparing %s elapsed per one sec of QPC\n", tod.Name());
  uint32_t result = RunPairs(count, [&](SecondPair& p) {
    uint64_t q0 = os::CounterNow(), t0 = tod.Now(), q1 = q0;
    // Busy-waits until the counter has moved f ticks, which is one second by the counter.
    while ((q1 = os::CounterNow()) - q0 < f) {
    }
    uint64_t t1 = tod.Now();
    p.qpc = static_cast<double>(q1 - q0) / fd;
    // The signed cast makes a time of day that stepped back show as a negative number of seconds
    // rather than a huge one.
    p.tod = static_cast<double>(static_cast<int64_t>(t1 - t0)) / 1e7;
    return true;
  });
  if (result != status::kSuccess) return result;
  // A one-second pause separates the two halves of the variant.
  os::SleepMs(1000);
  Print("\n  Comparing QPC elapsed per one sec of %s\n", tod.Name());
  return RunPairs(count, [&](SecondPair& p) {
    uint64_t q0 = os::CounterNow(), t0 = tod.Now(), t1 = t0;
    // A clock stepped back or stopped would never get there: the counter bounds the wait.
    while ((t1 = tod.Now()) < t0 + kHnsPerSecond) {
      if (os::CounterNow() - q0 > kClockWaitSeconds * f) return false;
    }
    uint64_t q1 = os::CounterNow();
    p.qpc = static_cast<double>(q1 - q0) / fd;
    // No signed cast is needed here, because the loop only ends once t1 is at least t0 plus one
    // second.
    p.tod = static_cast<double>(t1 - t0) / 1e7;
    return true;
  });
}

// ---- -qpc2 -----------------------------------------------------------------------------------

// One second by the counter, reading the time of day all along.
struct CountedSecond {
  uint64_t q0 = 0, q1 = 0, t0 = 0, t = 0;
  TickCount count;
};
// The time of day is read on every pass and fed to TickCounter. s.t ends as the last reading, and
// q1 is the first counter reading at least f past q0.
CountedSecond CountOneSecond(const TimeSource& tod, uint64_t f) {
  CountedSecond s;
  os::CounterNow();
  s.q0 = os::CounterNow();
  s.t0 = tod.Now();
  s.t = s.t0;
  TickCounter counter(s.t0);
  do {
    s.q1 = os::CounterNow();
    s.t = tod.Now();
    counter.Read(s.t);
  } while (s.q1 - s.q0 < f);
  s.count = counter.Count();
  return s;
}

// ---- -sps and -mstest ------------------------------------------------------------------------

struct RateSetting {
  uint32_t adjustment;
  bool disabled;
};
RateSetting RateOf(const ClockTestSettings& settings) {
  // A -rate always comes with adjustment enabled.
  if (settings.rate != 0) return {settings.rate, false};
  // Without -rate the state found at start-up stays in force: nothing is set.
  return {settings.startup.adjustment, settings.startup.disabled};
}

enum class RateTest { SecondsPerSecond, Interpolator };

void PrintRateHeader(RateTest test, uint32_t samples, const TimeSource& tod, const ClockTestSettings& settings,
                     const RateSetting& rate) {
  CSystemClock& clock = SystemClock();
  if (test == RateTest::SecondsPerSecond)
    Print("Seconds-per-second test (%u) using %s", samples, tod.Name());
  else
    Print("MSTest (%u) using %s interpolator", samples, tod.Name());
  // ThisAdjustment shows the start-up adjustment when no -rate was given, because that state stays
  // in force.
  Print("\n\nTimeIncrement         = %u\nThisAdjustment        = %u\nUpdatesPerSec         = %g (measured)\n"
        "PerfFrequency         = %" PRId64 "\n",
        settings.startup.increment, rate.adjustment, clock.UpdatesPerSecond(),
        static_cast<int64_t>(clock.CounterFrequency()));
  PrintClockFlags(true);
}

// A nonzero refusal code is returned after the warning; 0 means the rate was set.
uint32_t SetTestRate(ClockControl& control, const RateSetting& rate) {
  uint32_t refused = control.Set(rate.adjustment, rate.disabled);
  if (refused) WarnAdjustmentRefused(refused);
  return refused;
}

// -sps and -mstest set only a -rate the user gave.
uint32_t ApplyRequestedRate(const ClockTestSettings& settings, ClockControl& control, const RateSetting& rate) {
  return settings.rate == 0 ? status::kSuccess : SetTestRate(control, rate);
}

// A bracket with no clock update inside it, tried at most kBracketAttempts times.
bool TakeBracket(const TimeSource& tod, Bracket& b) {
  // The order g1, c1, t, c2, g2 puts the counter pair and t inside one interval of the ordinary
  // time. On failure b keeps the last attempt.
  for (uint32_t attempt = 0; attempt < kBracketAttempts; ++attempt) {
    b.g1 = os::SystemFileTime();
    b.c1 = os::CounterNow();
    b.t = tod.Now();
    b.c2 = os::CounterNow();
    b.g2 = os::SystemFileTime();
    if (b.Valid()) return true;
  }
  return false;
}

}  // namespace

uint32_t RunCounterTest(const ClockTestSettings& settings) {
  ReportFile report(settings.outputFile);
  PrintTestTitle("Test QueryPerformanceCounter\n\n");
  if (uint32_t refused = CounterTestPreamble(settings, false)) return refused;

  // -qpc does not change the rate, so it needs neither a restore guard nor a MeasuringContext.
  const uint32_t count = CounterTestCount(settings.argument, 10, 120);
  const TimeSource tod(settings);
  const uint32_t ideal0 = os::CurrentIdealProcessor();
  const uint32_t processors = os::ProcessorCount();
  const uint64_t processMask = ProcessMask();
  const uint32_t increment = settings.startup.increment;
  Print("%u hard loops QPC vs %s test\nTimeAdjustment        = %u\nTimeIncrement         = %u\n"
        "UpdatesPerSec         = %" PRId64 "\nPerfFrequency         = %" PRId64 "\nNumProcessors         = %u\n"
        "AffinityMask          = 0x%08" PRIX64 "\nIdealProcessor        = %u\n",
        count, tod.Name(), settings.startup.adjustment, increment, static_cast<int64_t>(kHnsPerSecond / increment),
        static_cast<int64_t>(SystemClock().CounterFrequency()), processors, processMask, ideal0);
  PrintClockFlags(false);
  FlushOutput();
  for (const AffinityVariant& variant : kAffinityVariants) {
    // A cancel or timeout from a variant ends the test without writing the report file.
    if (uint32_t failed = RunAffinityVariant(variant, count, processMask, ideal0, tod)) return failed;
    if (processors < 2) break;  // the other variants need a second processor
  }
  return report.Finish(status::kSuccess);
}

uint32_t RunCounterRateSweep(const ClockTestSettings& settings, ClockControl& control) {
  ReportFile report(settings.outputFile);
  PrintTestTitle("Test QueryPerformanceCounter\n\n");
  if (uint32_t refused = CounterTestPreamble(settings, false)) return refused;

  const uint32_t range = CounterTestCount(settings.argument, 5, 120);
  const uint32_t increment = settings.startup.increment;
  const TimeSource tod(settings);
  CSystemClock& clock = SystemClock();
  RateRestoreGuard restore(control);
  MeasuringContext context;
  // The rate is set to the increment before calibrating, so the reference seconds and the measured
  // updates per second come from the nominal rate.
  if (uint32_t refused = SetTestRate(control, {increment, false})) return refused;
  os::SleepMs(1000);
  clock.Calibrate();
  const uint64_t f = clock.CounterFrequency();
  const uint64_t reported = kHnsPerSecond / increment;
  // With a clock tick of 156250 hns, measured is 64. A tick of 0 or less gives 0, which
  // JudgeRateStep turns into absent figures.
  const uint64_t measured = clock.ClockTick() > 0 ? kHnsPerSecond / static_cast<uint64_t>(clock.ClockTick()) : 0;
  Print("QPC of 1 second, SSTA +-%u using %s\n\nTimeIncrement         = %u\nUpdatesPerSec         = %u (reported)\n"
        "UpdatesPerSec         = %u (measured)\nPerfFrequency         = %" PRId64 "\n",
        range, tod.Name(), increment, static_cast<uint32_t>(reported), static_cast<uint32_t>(measured),
        static_cast<int64_t>(f));
  PrintClockFlags(true);
  Print("\nReference (3 tests 1-second each at default rate)\n\n");
  FlushOutput();
  // Three reference seconds at the nominal rate come first; each is preceded by a second's sleep
  // and a stop check.
  for (int i = 0; i < 3; ++i) {
    os::SleepMs(1000);
    if (StopAsked()) return status::kCancelled;
    CountedSecond s = CountOneSecond(tod, f);
    Print("  Start %" PRIu64 ", finish %" PRIu64 ", elapsed %" PRIu64 "\n", s.t0, s.t, s.t - s.t0);
    FlushOutput();
  }
  Print("\n%u tests 1-second each at %d to %+d rate\n", 2 * range + 1, -static_cast<int32_t>(range),
        static_cast<int32_t>(range));
  // The sweep covers -range to +range inclusive: range 5 gives 11 steps, and the rate is left at
  // increment + range for the guard to give back.
  for (int32_t delta = -static_cast<int32_t>(range); delta <= static_cast<int32_t>(range); ++delta) {
    const int64_t wanted = static_cast<int64_t>(increment) + delta;
    // Clamps to 0 when the increment is small: increment 100 with delta -120 gives wanted -20 and
    // adjustment 0.
    const uint32_t adjustment = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    os::SleepMs(1000);
    if (StopAsked()) return status::kCancelled;
    if (uint32_t refused = SetTestRate(control, {adjustment, false})) return refused;
    CountedSecond s = CountOneSecond(tod, f);
    // JudgeRateStep is given the measured updates per second, not the reported ones.
    RateStepFigures figures = JudgeRateStep(measured, delta, static_cast<int64_t>(s.t - s.t0), s.count);
    Print("%s", FormatRateStep(delta, adjustment, static_cast<double>(s.q1 - s.q0) / static_cast<double>(f),
                               static_cast<double>(static_cast<int64_t>(s.t - s.t0)) / 1e7, figures)
                    .c_str());
    FlushOutput();
  }
  return report.Finish(status::kSuccess);
}

uint32_t RunSecondsPerSecondTest(const ClockTestSettings& settings, ClockControl& control) {
  ReportFile report(settings.outputFile);
  PrintTestTitle("Test SecondsPerSecond Performance\n\n");
  if (uint32_t refused = CounterTestPreamble(settings, true)) return refused;
  // The timer is checked before any rate change, so a system without it is refused with nothing
  // altered.
  if (!settings.hardPacing && !os::PeriodicTimer::Available()) {
    Print("Could not locate timeSetEvent or timeKillEvent in %s.\nTry -sps -hard instead.\n", "winmm.dll");
    return status::kDllInitFailed;
  }

  const uint32_t samples = CounterTestCount(settings.argument, 120, 10000);
  const TimeSource tod(settings);
  const RateSetting rate = RateOf(settings);
  CSystemClock& clock = SystemClock();
  RateRestoreGuard restore(control);
  MeasuringContext context;
  // Calibration runs before ApplyRequestedRate, so the header's measured figures belong to the
  // rate found at start-up.
  clock.Calibrate();
  const uint64_t f = clock.CounterFrequency();
  PrintRateHeader(RateTest::SecondsPerSecond, samples, tod, settings, rate);
  FlushOutput();

  std::vector<SpsSample> taken;
  taken.reserve(samples + 1);
  if (uint32_t refused = ApplyRequestedRate(settings, control, rate)) return refused;
  uint32_t result = status::kSuccess;
  // With -hard each sample is one counter second of busy reading, and the samples follow one
  // another with no gap.
  if (settings.hardPacing) {
    for (uint32_t i = 0; i < samples; ++i) {
      if (StopAsked()) {
        result = status::kCancelled;
        break;
      }
      SpsSample s;
      s.counterStart = os::CounterNow();
      s.timeStart = tod.Now();
      do {
        s.counterEnd = os::CounterNow();
        s.timeEnd = tod.Now();
      } while (s.counterEnd - s.counterStart < f);
      taken.push_back(s);
      Print(".");
      FlushOutput();
    }
  } else {
    os::PeriodicTimer timer;
    // Without -hard, each sample spans one timer period, from just before a Wait to just after it.
    result = timer.Start(kTimerPeriodMs);
    // The first wait only lines the samples up with the timer's periods.
    if (result == status::kSuccess) result = timer.Wait(kTimerWaitMs);
    for (uint32_t i = 0; i < samples && result == status::kSuccess; ++i) {
      if (StopAsked()) {
        result = status::kCancelled;
        break;
      }
      SpsSample s;
      s.counterStart = os::CounterNow();
      s.timeStart = tod.Now();
      result = timer.Wait(kTimerWaitMs);
      // A failed or timed-out wait drops the unfinished sample, so only complete periods reach the
      // summary.
      if (result != status::kSuccess) break;
      s.counterEnd = os::CounterNow();
      s.timeEnd = tod.Now();
      taken.push_back(s);
      Print(".");
      FlushOutput();
    }
  }
  // Samples are asked for at least once, so an empty list only follows a failure or a stop before
  // the first sample ended.
  if (taken.empty()) {
    Print("\n%s\n", ErrorText(result).c_str());
    return result;
  }
  Print("%s", FormatSpsSummary(taken, f, HnsPerClockUpdate(rate.adjustment, clock.IncrementRatio()),
                               clock.UpdatesPerSecond())
                  .c_str());
  // A run stopped part way still prints its summary, but Finish then writes no report file because
  // the result is not success.
  return report.Finish(result);
}

uint32_t RunInterpolatorTest(const ClockTestSettings& settings, ClockControl& control) {
  ReportFile report(settings.outputFile);
  PrintTestTitle("Test MS Interpolator\n\n");
  if (uint32_t refused = CounterTestPreamble(settings, true)) return refused;

  const uint32_t samples = CounterTestCount(settings.argument, 10, 10000);
  const TimeSource tod(settings);
  const RateSetting rate = RateOf(settings);
  CSystemClock& clock = SystemClock();
  RateRestoreGuard restore(control);
  MeasuringContext context;
  clock.Calibrate();
  const uint64_t f = clock.CounterFrequency();
  PrintRateHeader(RateTest::Interpolator, samples, tod, settings, rate);
  Print("\n");
  if (uint32_t refused = ApplyRequestedRate(settings, control, rate)) return refused;
  Print("hns sys, \thns qpc,  \thns delta,\t(delta hns/s)\n");
  FlushOutput();
  for (uint32_t i = 0; i < samples; ++i) {
    if (StopAsked()) return status::kCancelled;
    Bracket start, end;
    // The second bracket is taken about a second after the first; either one failing after
    // kBracketAttempts tries ends the test with a timeout.
    bool valid = TakeBracket(tod, start);
    if (valid) {
      os::SleepMs(1000);
      valid = TakeBracket(tod, end);
    }
    if (!valid) {
      Print("%s", kClockTimedOut);
      return status::kTimeout;
    }
    // The counter side uses each bracket's midpoint. Midpoint halves c1 and c2 before adding them
    // so the sum never overflows: c1 = 5 and c2 = 8 give 2 + 4 + 0 = 6.
    Print("%s", FormatInterpolatorLine(end.t - start.t, end.Midpoint() - start.Midpoint(), f).c_str());
    FlushOutput();
  }
  return report.Finish(status::kSuccess);
}

// These three wrappers run the rate-changing tests on the control returned by
// SystemClockControl().
uint32_t RunCounterRateSweepOfMachine(const ClockTestSettings& settings) {
  return RunCounterRateSweep(settings, SystemClockControl());
}
uint32_t RunSecondsPerSecondTestOfMachine(const ClockTestSettings& settings) {
  return RunSecondsPerSecondTest(settings, SystemClockControl());
}
uint32_t RunInterpolatorTestOfMachine(const ClockTestSettings& settings) {
  return RunInterpolatorTest(settings, SystemClockControl());
}

}  // namespace cw
