#pragma once
// The "Critical Timing" settings that steer the clock layer, read from the tool's local settings
// key (the installed component's Parameters key under HKEY_LOCAL_MACHINE).
#include <cstdint>
#include <optional>
#include <string>

namespace os {
class RegKey;
}

namespace cw {

inline constexpr const char* kProcessorLimitValue = "Critical Timing Processor Limit";
inline constexpr const char* kIntegralMathValue = "Critical Timing Interpolation Uses Integral Math";
inline constexpr const char* kFrequencyFactorValue = "Critical Timing Performance Frequency Factor";
inline constexpr const char* kUpdatesOverrideValue =
    "Critical Timing Override Updates Per Second (float)";
inline constexpr const char* kTickOverrideValue = "Critical Timing Override Change Per Update (hectos)";

struct ClockSettings {
  bool processorLimit = false;
  bool integralMath = false;
  double frequencyFactor = 1.0;                   // kept within 0.01..10.0
  std::optional<double> overrideUpdatesPerSecond;  // as stored; applies only inside its bounds
  std::optional<uint64_t> overrideTick;            // hns; as stored; applies only inside its bounds
};

// Processor limiting is on by default only where counters may differ between processors: not
// with an invariant TSC, not in a virtual-machine guest.
bool DefaultProcessorLimit(bool invariantTsc, bool virtualMachineGuest);

// Below 0.01 becomes 0.01, above 10.0 becomes 10.0; a value that is not a number becomes 1.0.
double ClampFrequencyFactor(double factor);
// Strictly between 1.0 and 100000.0.
bool UpdatesOverrideApplies(double updatesPerSecond);
// 1 to 9999999 hns.
bool TickOverrideApplies(uint64_t tick);

// Takes every value present under `key` into `settings`; absent values and values that cannot
// be read as their kind keep what `settings` holds. Flags are DWORD or QWORD (non-zero = on);
// numbers may also be stored as text ("1.000002"), a double also as 8 bytes of REG_BINARY.
void ReadClockSettings(const os::RegKey& key, ClockSettings& settings);

// The same from HKEY_LOCAL_MACHINE\<keyPath>; a missing key leaves `settings` as it is (0).
uint32_t LoadClockSettings(const std::string& keyPath, ClockSettings& settings);

}  // namespace cw
