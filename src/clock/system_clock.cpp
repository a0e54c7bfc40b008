/*
 * Produces the process clock's current time in 100-ns file-time units, plus the facts behind it.
 * Open reads the system time adjustment and the counter frequency, runs Calibrate to measure the
 * counter call cost and the clock tick, and then maps the time service's counters section
 * read-only. Now uses the precise-time entry when there is one. Otherwise it interpolates from the
 * service's newest (counter, file time) pair, dividing by the counter frequency plus the call
 * cost, and if that fails it returns the ordinary system time. ApplySettings may change the
 * frequency factor and overrides at any time. The formatting helpers turn Unix seconds or file
 * times into at most 63 bytes of text.
 */
#include "clock/system_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/shown_times.h"
#include "common/time_stamp.h"
#include "os/cpuid.h"

namespace cw {

namespace {

// A 128-bit unsigned integer, so counts × 10^7 cannot overflow before the division: 2^64 × 10^7 is
// below 2^88.
__extension__ typedef unsigned __int128 Wide;

constexpr double kHnsPerSecondD = 1e7;
// How long the tick measurement may wait for the ordinary clock to step twice.
constexpr auto kTickWaitLimit = std::chrono::seconds(2);

// Indexed by the converted time's dayOfWeek and by month − 1; FormatUnixSeconds reduces both
// values first so each index stays inside its table.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Truncates by bytes, which keeps the 63-byte limit the formatting functions promise.
std::string CutTo63(std::string text) {
  if (text.size() > 63) text.resize(63);
  return text;
}


// The system clock's current rate against the counter, from a fresh adjustment reading (the
// finer precise pair where the system has one).
double CurrentRate(bool precise) {
  // The precise pair is tried first. A failed query or a zero increment falls through to the
  // ordinary pair, and when both fail the rate is 1.0, so elapsed counter time is used unscaled.
  if (precise) {
    os::PreciseTimeAdjustment p;
    if (os::QueryTimeAdjustmentPrecise(p) == 0 && p.increment != 0)
      return static_cast<double>(p.adjustment) / static_cast<double>(p.increment);
  }
  os::TimeAdjustment a;
  if (os::QueryTimeAdjustment(a) == 0 && a.increment != 0)
    return static_cast<double>(a.adjustment) / static_cast<double>(a.increment);
  return 1.0;
}

}  // namespace

// Example: 3,000,000 counts with a divisor of 10,000,002 (a 10 MHz counter plus a call cost of 2)
// gives 3×10^13 ÷ 10,000,002 = 2,999,999 hns after truncation. A zero divisor yields 0 instead of
// a division fault, and a quotient above 64 bits saturates at UINT64_MAX.
uint64_t IntegralElapsed(uint64_t counts, uint64_t divisor) {
  if (divisor == 0) return 0;
  Wide elapsed = static_cast<Wide>(counts) * 10000000u / divisor;
  return elapsed > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(elapsed);
}

bool ScaledElapsed(uint64_t counts, uint64_t divisor, double rate, uint64_t& elapsed) {
  // Reset first, so a false return always leaves elapsed at 0.
  elapsed = 0;
  if (divisor == 0) return false;
  double hns = std::trunc(static_cast<double>(counts) * kHnsPerSecondD /
                          static_cast<double>(divisor) * rate);
  // !(hns >= 0.0) also rejects NaN. 18446744073709551616.0 is 2^64, the first value the conversion
  // to uint64_t could not hold.
  if (!(hns >= 0.0) || hns >= 18446744073709551616.0) return false;
  elapsed = static_cast<uint64_t>(hns);
  return true;
}

CSystemClock::CSystemClock(os::PreciseTimeFn precise, CCriticalTiming& timing,
                           std::string countersName)
    : precise_(precise),
      timing_(timing),
      countersName_(std::move(countersName)),
      preciseAdjustmentAvailable_(os::PreciseAdjustmentAvailable()) {
  // A failed query leaves every resolution zeroed, which MeasureTick treats as no known maximum
  // and replaces with 1.
  if (os::QueryTimerResolutions(timerResolutions_) != 0) timerResolutions_ = os::TimerResolutions{};
}

CSystemClock::~CSystemClock() { Close(); }

uint32_t CSystemClock::Open() {
  // A second call on an already mapped section only reports whether the service is publishing: 0
  // when it is active, kStatusNoCounter when it is not.
  if (counters_.IsOpen()) return ProviderActive(counters_) ? 0 : kStatusNoCounter;
  uint32_t status = 0;
  try {
    // Losing the precise pair only clears the flag; Open still continues with the ordinary
    // adjustment.
    if (preciseAdjustmentAvailable_ && os::QueryTimeAdjustmentPrecise(preciseAdjustment_) != 0)
      preciseAdjustmentAvailable_ = false;

    status = os::QueryTimeAdjustment(adjustment_);
    if (status != 0) {  // "Could not query system time adjustment"
      Close();
      return status;
    }

    uint64_t frequency = 0;
    status = os::CounterFrequency(frequency);
    // A zero frequency with a success status still counts as failure and is reported as
    // kStatusNoCounter. The fallback of 1000 and a factor of 1.0 keep later divisions away from
    // zero.
    if (status != 0 || frequency == 0) {  // "Could not query system performance frequency"
      if (status == 0) status = kStatusNoCounter;
      counterFrequency_ = 1000;
      counterAvailable_ = false;
      settings_.frequencyFactor = 1.0;
      Close();
      return status;
    }
    counterAvailable_ = true;
    rawFrequency_ = static_cast<double>(frequency);
    // The frequency factor scales the raw frequency; ApplySettings recomputes it the same way.
    counterFrequency_ = static_cast<uint64_t>(rawFrequency_ * settings_.frequencyFactor);

    // Calibrate runs before the section is mapped, so the measurements happen while Now cannot yet
    // interpolate from the service.
    Calibrate();

    // Any earlier mapping is released before the open, so a failed open leaves no stale counters
    // behind.
    Close();
    status = os::SharedSection::Open(countersName_, kProviderCountersSize,
                                     os::SectionAccess::ReadOnly, counters_);
    if (status != 0) {  // no time service: no interpolation, nothing more
      Close();
      return status;
    }
    return 0;
  } catch (...) {
    Close();
    // status holds the last step's result, so an exception thrown after a failing call returns
    // that code; otherwise the result is kStatusUnexpected.
    return status != 0 ? status : kStatusUnexpected;
  }
}

void CSystemClock::Close() { counters_.Close(); }

// Ten passes, each timing one back-to-back pair of calls after a discarded reading. Passes where
// the counter did not advance are left out of the average, and the result is at least 1 because it
// is added to the divisor in Interpolate.
void CSystemClock::MeasureCallCost() {
  int64_t sum = 0;
  int64_t passes = 0;
  for (int pass = 0; pass < 10; ++pass) {
    uint64_t a = os::CounterNow();
    a = os::CounterNow();
    uint64_t b = os::CounterNow();
    if (b > a) {
      sum += static_cast<int64_t>(b - a);
      ++passes;
    }
  }
  callCost_ = passes == 0 ? 1 : sum / passes;
  if (callCost_ < 1) callCost_ = 1;
}

int64_t CSystemClock::MeasureTick() {
  // Where the system states its tick, spinning through two of them would only cost time (and
  // on a busy machine the spin misses steps).
  if (uint32_t stated = os::StatedSystemTimeStep(); stated > 0) return stated;
  // A single deadline bounds the total spin across both steps to kTickWaitLimit.
  const auto deadline = std::chrono::steady_clock::now() + kTickWaitLimit;
  auto nextStep = [&](uint64_t from, uint64_t& to) {
    for (uint32_t spins = 1;; ++spins) {
      to = os::SystemFileTime();
      if (to != from) return true;
      // steady_clock is consulted only every 4096 spins, which keeps the loop close to the clock's
      // step.
      if (spins % 4096 == 0 && std::chrono::steady_clock::now() > deadline) return false;
    }
  };
  uint64_t t0 = os::SystemFileTime();
  uint64_t t1 = 0, t2 = 0;
  // t0 usually falls mid-tick, so the first step only lines up on an edge; the tick is the span
  // between the second and third readings.
  if (!nextStep(t0, t1) || !nextStep(t1, t2) || t2 < t1) {
    // A clock that does not step (or steps back) cannot be measured: take its resolution.
    return timerResolutions_.maximum > 0 ? timerResolutions_.maximum : 1;
  }
  int64_t tick = static_cast<int64_t>(t2 - t1);
  return tick < 1 ? 1 : tick;
}

void CSystemClock::Calibrate() {
  // The invariant-TSC check and the call cost are taken on the first calibration only; the tick is
  // measured on every call.
  if (!calibrated_) invariantTsc_ = HasInvariantTsc();
  // Enter and Leave bracket the measurements in the timing context, which carries the processor
  // limit set by ApplySettings.
  timing_.Enter();
  if (!counterAvailable_) {
    counterFrequency_ = 1000;
    callCost_ = 1;
  } else if (!calibrated_) {
    MeasureCallCost();
  }
  int64_t tick = MeasureTick();
  timing_.Leave();

  // Example: a 156,250-hns tick gives floor(64 + 0.5) = 64 updates per second, and clockTick_
  // becomes 10,000,000 ÷ 64 = 156,250. With an increment of 156,250 the increment ratio is 1.0.
  updatesPerSecond_ = std::floor(kHnsPerSecondD / static_cast<double>(tick) + 0.5);
  if (updatesPerSecond_ < 1.0) updatesPerSecond_ = 1.0;  // a tick beyond 2 s: one update
  clockTick_ = 10000000 / static_cast<int64_t>(updatesPerSecond_);
  incrementRatio_ = static_cast<double>(adjustment_.increment) / static_cast<double>(clockTick_);
  ApplyOverrides();
  calibrated_ = true;
}

// An override is taken only when the settings hold one and its Applies check accepts it. The
// increment ratio is then recomputed from the adjustment increment and the tick, unless both
// values equal those the increment itself implies.
void CSystemClock::ApplyOverrides() {
  bool overridden = false;
  if (settings_.overrideUpdatesPerSecond && UpdatesOverrideApplies(*settings_.overrideUpdatesPerSecond)) {
    updatesPerSecond_ = *settings_.overrideUpdatesPerSecond;
    overridden = true;
  }
  if (settings_.overrideTick && TickOverrideApplies(*settings_.overrideTick)) {
    clockTick_ = static_cast<int64_t>(*settings_.overrideTick);
    overridden = true;
  }
  if (!overridden) return;
  const uint32_t increment = adjustment_.increment;
  double impliedUpdates = increment == 0 ? 0.0 : std::floor(kHnsPerSecondD / increment);
  if (updatesPerSecond_ != impliedUpdates || clockTick_ != static_cast<int64_t>(increment))
    incrementRatio_ = static_cast<double>(increment) / static_cast<double>(clockTick_);
}

void CSystemClock::ApplySettings(const ClockSettings& settings) {
  settings_ = settings;
  // The factor is clamped before use. Overrides are reapplied at once only after calibration,
  // since Calibrate applies them itself.
  settings_.frequencyFactor = ClampFrequencyFactor(settings.frequencyFactor);
  timing_.SetProcessorLimit(settings_.processorLimit);
  if (counterAvailable_)
    counterFrequency_ = static_cast<uint64_t>(rawFrequency_ * settings_.frequencyFactor);
  if (calibrated_) ApplyOverrides();
}

bool CSystemClock::Interpolate(uint64_t& fileTime) {
  ProviderPair pair;
  if (!ReadNewestPair(counters_, pair)) return false;
  uint64_t now = os::CounterNow();
  if (now < pair.counter) {  // the service's pair is newer than our reading: never go back
    fileTime = pair.fileTime;
    return true;
  }
  // The call cost joins the divisor, so each count stands for slightly less time.
  uint64_t divisor = counterFrequency_ + static_cast<uint64_t>(callCost_);
  uint64_t elapsed = 0;
  if (settings_.integralMath) {
    elapsed = IntegralElapsed(now - pair.counter, divisor);
  } else if (!ScaledElapsed(now - pair.counter, divisor, CurrentRate(preciseAdjustmentAvailable_),
                            elapsed)) {
    return false;
  }
  // Refuses a sum that would wrap past 64 bits; Now then falls back to the ordinary system time.
  if (elapsed > UINT64_MAX - pair.fileTime) return false;
  fileTime = pair.fileTime + elapsed;
  return true;
}

uint64_t CSystemClock::Now() {
  // Interpolation runs inside a timing stretch. A failed read, a rate error or an overflow all
  // lead to the ordinary system time.
  if (precise_ != nullptr) return timing_.OnPinnedProcessor(precise_);
  if (ProviderActive(counters_)) {
    uint64_t fileTime = 0;
    timing_.Enter();
    bool interpolated = Interpolate(fileTime);
    timing_.Leave();
    if (interpolated) return fileTime;
  }
  return os::SystemFileTime();
}

bool CSystemClock::HasInvariantTsc() {
  os::CpuidRegisters r;
  // CPUID leaf 0x80000000 reports the highest extended leaf; bit 8 of EDX in leaf 0x80000007 is
  // the invariant-TSC flag.
  if (!os::Cpuid(0x80000000u, 0, r) || r.eax < 0x80000007u) return false;
  if (!os::Cpuid(0x80000007u, 0, r)) return false;
  return (r.edx & (1u << 8)) != 0;
}

std::string CSystemClock::FormatUnixSeconds(int64_t seconds, bool local) {
  // 64-bit seconds: times past 2106 (a lease, a certificate) are shown as they are, not wrapped.
  constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59
  // Negative seconds show as the Unix epoch, and anything past kLastSecond shows as that last
  // second.
  if (seconds < 0) seconds = 0;
  if (seconds > kLastSecond) seconds = kLastSecond;
  const uint64_t instant = (static_cast<uint64_t>(seconds) + kUnixEpochSeconds) * kHnsPerSecond;
  uint64_t fileTime = instant;
  // Only the shown fields change to local time; RememberShownTime still receives the UTC instant.
  if (local) LocalFileTime(instant, fileTime);
  SystemTime t;
  FileTimeToSystemTime(fileTime, t);
  // The % 7 and the month range check keep both indexes inside their tables.
  const char* day = kDayNames[t.dayOfWeek % 7];
  const char* month = kMonthNames[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0];
  char text[64];  // at most 63 bytes and the terminator
  std::snprintf(text, sizeof text, "%s %s %02d %04d %02d:%02d:%02d%s", day, month, t.day, t.year,
                t.hour, t.minute, t.second, local ? "" : " UTC");
  RememberShownTime(text, instant);
  return text;
}

std::string CSystemClock::FormatFileTime(uint64_t fileTime) {
  return CutTo63(DateTimeText(fileTime, true));
}

// A function-local static, constructed on the first call; its destructor runs Close at program
// exit.
CSystemClock& SystemClock() {
  static CSystemClock instance;
  return instance;
}

}  // namespace cw
