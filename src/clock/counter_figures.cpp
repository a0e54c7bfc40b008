/*
 * Turns counter-test measurements into figures and report text. It covers count arguments,
 * boot-option parsing, tick counting, the expected versus measured rate of one adjustment step, a
 * summary of repeated counter and time-of-day samples, and one line comparing system time to the
 * counter. Expected figures come from the requested rate and measured ones from the given
 * readings. A figure that cannot be derived is an empty optional and prints as n/a. None of these
 * functions reads a clock; callers supply every reading.
 */
#include "clock/counter_figures.h"

#include <inttypes.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "clock/system_clock.h"
#include "common/print.h"

namespace cw {

namespace {

constexpr double kHnsPerSecond = 1e7;

// Compares ASCII letters case-insensitively. The unsigned char cast keeps tolower defined for
// bytes above 127.
bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Calls `word` for each run of characters between blanks (and, for Windows, '/').
template <typename Word>
void ForEachWord(std::string_view text, std::string_view separators, Word word) {
  size_t at = 0;
  // Runs of separators are skipped, so leading, trailing and repeated separators produce no empty
  // words.
  while (at < text.size()) {
    size_t start = text.find_first_not_of(separators, at);
    if (start == std::string_view::npos) return;
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    word(text.substr(start, end - start));
    at = end;
  }
}

std::string OptionalInteger(const std::optional<int64_t>& value) {
  return value ? Format("%" PRId64, *value) : std::string("n/a");
}
std::string OptionalDouble(const std::optional<double>& value) {
  return value ? Format("%g", *value) : std::string("n/a");
}
std::string OptionalRate(const std::optional<int64_t>& hns) {
  // Converts hns per second into seconds per second, for example 10000640 prints 1.0000640.
  return hns ? Format("%0.7f", static_cast<double>(*hns) / kHnsPerSecond) : std::string("n/a");
}

}  // namespace

// Reads only the leading digits: "12x" gives 12, and text not starting with a digit keeps the
// fallback. A result of 0 becomes 1, and the result is capped at `maximum`. For example, maximum
// 100 and "12345" stop after 123 and return 100.
uint32_t CounterTestCount(std::string_view argument, uint32_t fallback, uint32_t maximum) {
  uint64_t value = fallback;
  if (!argument.empty() && std::isdigit(static_cast<unsigned char>(argument[0]))) {
    value = 0;
    for (char c : argument) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > maximum) break;  // no overflow for long digit runs
    }
  }
  if (value == 0) return 1;
  return value > maximum ? maximum : static_cast<uint32_t>(value);
}

// Matches whole words exactly and case-sensitively; any other clocksource value leaves
// usePlatformClock unset.
BootOptions ParseKernelCommandLine(std::string_view commandLine) {
  BootOptions options;
  ForEachWord(commandLine, " \t\r\n", [&](std::string_view word) {
    if (word == "nohz=off") options.disableDynamicTick = true;
    if (word == "clocksource=hpet" || word == "clocksource=acpi_pm") options.usePlatformClock = true;
  });
  return options;
}

BootOptions ParseWindowsStartOptions(std::string_view startOptions) {
  BootOptions options;
  ForEachWord(startOptions, " \t\r\n/", [&](std::string_view word) {
    // A value-carrying option ("USEPLATFORMCLOCK=YES") counts by its name.
    std::string_view name = word.substr(0, word.find('='));
    if (SameWordIgnoringCase(name, "DisableDynamicTick")) options.disableDynamicTick = true;
    if (SameWordIgnoringCase(name, "UsePlatformClock")) options.usePlatformClock = true;
  });
  return options;
}

TickCount CountTicks(uint64_t t0, const std::vector<uint64_t>& readings) {
  // The TickCounter starts from `t0` and sees each reading in order; its count holds the ticks and
  // reversals it found.
  TickCounter counter(t0);
  for (uint64_t t : readings) counter.Read(t);
  return counter.Count();
}

RateStepFigures JudgeRateStep(uint64_t updatesPerSecond, int32_t delta, int64_t todElapsedHns, const TickCount& count) {
  RateStepFigures f;
  f.expectedTicks = static_cast<int64_t>(updatesPerSecond);
  f.measuredTicks = static_cast<int64_t>(count.ticks);
  if (updatesPerSecond != 0) {
    // Expected hns per tick is the nominal 1e7 / rate plus the step's delta. For example, 64
    // updates per second and delta +10 give 156250 + 10 = 156260, and expectedHns = round(156260 ×
    // 64) = 10000640.
    f.expectedTick = kHnsPerSecond / static_cast<double>(updatesPerSecond) + delta;
    f.expectedHns = std::llround(*f.expectedTick * static_cast<double>(updatesPerSecond));
  }
  // With no ticks counted, the measured tick and the measured hns stay empty, which leads to "Bad
  // Count (n/a)".
  if (count.ticks != 0) {
    f.measuredTick = static_cast<double>(todElapsedHns) / static_cast<double>(count.ticks);
    // Km × ticks rebuilds the elapsed time; the integer itself avoids the rounding of that product.
    f.measuredHns = todElapsedHns;
  }
  std::string text;
  auto add = [&](const std::string& anomaly) { text += (text.empty() ? "" : ", ") + anomaly; };
  if (count.reversals > 0) add(Format("Reversal%s (%u)", count.reversals == 1 ? "" : "s", count.reversals));
  // Positive when more ticks were measured than expected. Only exactly 1 takes the singular, so -1
  // prints "Missed Ticks (-1)".
  int64_t missed = f.measuredTicks - f.expectedTicks;
  if (missed != 0) add(Format("Missed Tick%s (%" PRId64 ")", missed == 1 ? "" : "s", missed));
  if (!f.expectedHns || !f.measuredHns)
    add("Bad Count (n/a)");
  else if (*f.expectedHns != *f.measuredHns)
    add(Format("Bad Count (%+g hns)", static_cast<double>(*f.measuredHns - *f.expectedHns)));
  // Anomalies are joined with ", " in a fixed order: reversals, missed ticks, bad count.
  f.anomalies = text.empty() ? "None" : text;
  return f;
}

std::string FormatRateStep(int32_t delta, uint32_t adjustment, double qpcSeconds, double todSeconds,
                           const RateStepFigures& f) {
  std::string out = Format("\nTimeAdjustment: %+d (%u)\n", delta, adjustment);
  out += Format("   Elapsed QPC:    %0.7f seconds\n", qpcSeconds);
  out += Format("   Elapsed TOD:    %0.7f seconds\n", todSeconds);
  out += Format("   Expected Rate:  %" PRId64 " ticks of %s, %s secs/sec (%s hns)\n", f.expectedTicks,
                OptionalDouble(f.expectedTick).c_str(), OptionalRate(f.expectedHns).c_str(),
                OptionalInteger(f.expectedHns).c_str());
  out += Format("   Measured Rate:  %" PRId64 " ticks of %s, %s secs/sec (%s hns)\n", f.measuredTicks,
                OptionalDouble(f.measuredTick).c_str(), OptionalRate(f.measuredHns).c_str(),
                OptionalInteger(f.measuredHns).c_str());
  out += Format("   Anomalies:      %s\n", f.anomalies.c_str());
  return out;
}

std::optional<uint32_t> HnsPerClockUpdate(uint32_t adjustment, double incrementRatio) {
  // The negated comparison also rejects NaN, which a plain `<= 0.0` test would let through.
  if (!(incrementRatio > 0.0)) return std::nullopt;
  // Rounds up. For example, adjustment 156250 and ratio 0.9999 give ceil(156265.63) = 156266.
  double hns = std::ceil(static_cast<double>(adjustment) / incrementRatio);
  if (!(hns < 18446744073709551616.0)) return std::nullopt;
  return static_cast<uint32_t>(static_cast<uint64_t>(hns));
}

std::string FormatSpsSummary(const std::vector<SpsSample>& samples, uint64_t frequency,
                             std::optional<uint32_t> hnsPerUpdate, double updatesPerSecond) {
  // An empty string tells the caller there is nothing to summarise.
  if (samples.empty() || frequency == 0) return {};
  const uint64_t n = samples.size();
  uint64_t sumQ = 0, sumT = 0;
  for (const SpsSample& s : samples) {
    sumQ += s.counterEnd - s.counterStart;
    sumT += s.timeEnd - s.timeStart;
  }
  const double f = static_cast<double>(frequency);
  // The expected counts are one second's worth per sample, so the expected rate always prints
  // 1.0000000.
  const int64_t qe = static_cast<int64_t>(n * frequency);
  std::string out = "\n\n";
  out += Format("  QPC Expected: %9" PRId64 ", %0.7f secs/sec\n", qe, static_cast<double>(qe / static_cast<int64_t>(n)) / f);
  out += Format("  QPC Measured: %9" PRId64 ", %0.7f secs/sec (%+9" PRId64 ")\n", static_cast<int64_t>(sumQ),
                static_cast<double>(sumQ / n) / f, static_cast<int64_t>(sumQ) - qe);
  std::optional<int64_t> te;
  if (hnsPerUpdate)
    te = static_cast<int64_t>(static_cast<double>(*hnsPerUpdate) * updatesPerSecond * static_cast<double>(n));
  if (te)
    out += Format("  TOD Expected: %9" PRId64 ", %0.7f secs/sec\n", *te,
                  static_cast<double>(*te / static_cast<int64_t>(n)) / kHnsPerSecond);
  else
    out += "  TOD Expected:       n/a, n/a secs/sec\n";
  std::string diff = te ? Format("%+9" PRId64, static_cast<int64_t>(sumT) - *te) : std::string("      n/a");
  out += Format("  TOD Measured: %9" PRId64 ", %0.7f secs/sec (%s)\n", static_cast<int64_t>(sumT),
                static_cast<double>(sumT / n) / kHnsPerSecond, diff.c_str());
  return out;
}

std::string FormatInterpolatorLine(uint64_t systemHns, uint64_t counterDelta, uint64_t frequency) {
  // The counter's elapsed time in whole hns, with 0 when the frequency is unknown, so the delta
  // column is still printed.
  const uint64_t counterHns = frequency == 0 ? 0 : IntegralElapsed(counterDelta, frequency);
  const int64_t delta = static_cast<int64_t>(systemHns) - static_cast<int64_t>(counterHns);
  std::string error = "n/a";
  if (counterDelta != 0 && frequency != 0) {
    double counterExact = static_cast<double>(counterDelta) * kHnsPerSecond / static_cast<double>(frequency);
    // The error in parts per 1e7. For example, systemHns 10000010 against an exact counter time of
    // 10000000 prints 10.000000.
    error = Format("%f", (static_cast<double>(systemHns) / counterExact - 1.0) * kHnsPerSecond);
  }
  return Format("%-8" PRId64 "\t%-8" PRId64 "\t%-8" PRId64 "\t%s\n", static_cast<int64_t>(systemHns),
                static_cast<int64_t>(counterHns), delta, error.c_str());
}

}  // namespace cw
