// The cost of CSystemClock::Now against a bare clock_gettime(CLOCK_REALTIME), measured in one
// run and printed as ratios. Goals: at most 1.5 with the precise time (with or without the time
// service's section), at most 3 when Now interpolates from a published section. Also one
// iteration of the counter tests' measuring loop (counter, precise time of day, tick counting)
// against a bare clock_gettime(CLOCK_MONOTONIC_RAW) + clock_gettime(CLOCK_REALTIME) pair: goal at
// most 1.1, since a slower loop misses the ticks it is there to count.
//
//   build/default/bench/clock_bench [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "clock/counter_figures.h"
#include "clock/provider_counters.h"
#include "clock/system_clock.h"
#include "os/clock.h"

namespace {

// A section the benchmark publishes itself, under a name of its own.
struct Publication {
  Publication() {
    std::random_device random;
    name = "Global\\cwbench-" + std::to_string(random()) + "-provider-counters";
    publisher.Create(name);
    publisher.SetActive(true);
    publisher.Publish(os::CounterNow(), os::PreciseTimeEntry()());
  }
  ~Publication() { os::SharedSection::Remove(name); }
  std::string name;
  cw::ProviderCountersPublisher publisher;
};

Publication& Published() {
  static Publication publication;
  return publication;
}

// A clock as start-up leaves it: the process-wide timing context, default settings.
cw::CSystemClock& Clock(bool precise, bool withSection, bool integral) {
  static std::map<int, std::unique_ptr<cw::CSystemClock>> clocks;
  int key = (precise ? 4 : 0) | (withSection ? 2 : 0) | (integral ? 1 : 0);
  auto& clock = clocks[key];
  if (!clock) {
    std::string name = withSection ? Published().name : "Global\\cwbench-absent";
    clock = std::make_unique<cw::CSystemClock>(precise ? os::PreciseTimeEntry() : nullptr,
                                               cw::CriticalTiming(), name);
    cw::ClockSettings settings;
    settings.integralMath = integral;
    clock->ApplySettings(settings);
    clock->Open();
  }
  return *clock;
}

void BareClockGettime(benchmark::State& state) {
  timespec ts{};
  for (auto _ : state) {
    clock_gettime(CLOCK_REALTIME, &ts);
    benchmark::DoNotOptimize(ts);
  }
}

void Now(benchmark::State& state, bool precise, bool withSection, bool integral, bool inStretch) {
  cw::CSystemClock& clock = Clock(precise, withSection, integral);
  if (withSection && !precise && !clock.ServiceActive()) state.SkipWithError("section not mapped");
  if (inStretch) cw::CriticalTiming().Enter();
  for (auto _ : state) benchmark::DoNotOptimize(clock.Now());
  if (inStretch) cw::CriticalTiming().Leave();
}

void BareCounterAndTime(benchmark::State& state) {
  timespec raw{}, now{};
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    clock_gettime(CLOCK_REALTIME, &now);
    benchmark::DoNotOptimize(raw);
    benchmark::DoNotOptimize(now);
  }
}

void CounterLoopIteration(benchmark::State& state) {
  const os::PreciseTimeFn precise = os::PreciseTimeEntry();
  cw::TickCounter counter(precise());
  for (auto _ : state) {
    benchmark::DoNotOptimize(os::CounterNow());
    counter.Read(precise());
  }
  benchmark::DoNotOptimize(counter.Count());
}

BENCHMARK(BareClockGettime);
BENCHMARK(BareCounterAndTime);
BENCHMARK(CounterLoopIteration);
BENCHMARK_CAPTURE(Now, precise, true, false, false, false);
BENCHMARK_CAPTURE(Now, precise_section_published, true, true, false, false);
BENCHMARK_CAPTURE(Now, interpolated_integral, false, true, true, false);
BENCHMARK_CAPTURE(Now, interpolated_double, false, true, false, false);
BENCHMARK_CAPTURE(Now, interpolated_integral_in_stretch, false, true, true, true);
BENCHMARK_CAPTURE(Now, interpolated_double_in_stretch, false, true, false, true);

// Keeps every run's time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void PrintRatios() const {
    auto bare = times_.find("BareClockGettime");
    if (bare == times_.end() || bare->second <= 0) return;
    std::printf("\nCost against a bare clock_gettime(CLOCK_REALTIME) (%.1f ns):\n", bare->second);
    for (const auto& [name, time] : times_) {
      if (name == bare->first || name == "BareCounterAndTime" || name == "CounterLoopIteration") continue;
      std::printf("  %-40s %6.2f\n", name.c_str(), time / bare->second);
    }
    auto pair = times_.find("BareCounterAndTime");
    auto loop = times_.find("CounterLoopIteration");
    if (pair != times_.end() && loop != times_.end() && pair->second > 0)
      std::printf("\nCounter-test loop iteration against a bare MONOTONIC_RAW + REALTIME pair (%.1f ns): %.2f\n",
                  pair->second, loop->second / pair->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cw::CriticalTiming().Prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
