/*
 * Reads the Critical Timing values from a registry key into ClockSettings, accepting each number
 * in several stored forms. Integer takes a DWORD, a QWORD, or decimal text that fills the whole
 * trimmed string. Real takes text, an 8-byte binary double, or anything Integer accepts. Take
 * writes its target only when the value exists and converts, so absent or unreadable flags and
 * factor keep the caller's values. LoadClockSettings opens the key read-only under
 * HKEY_LOCAL_MACHINE.
 */
#include "clock/clock_settings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/byte_io.h"
#include "os/registry.h"

namespace cw {

namespace {

// Cuts the text at the first NUL, so a stored terminator and anything after it are dropped. It
// then trims blanks and tabs at both ends; an all-blank value yields an empty string.
std::string TrimmedText(const os::RegValue& v) {
  std::string text(v.data.begin(), v.data.end());
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool IsText(const os::RegValue& v) {
  return v.type == os::RegType::Sz || v.type == os::RegType::ExpandSz;
}

std::optional<uint64_t> Integer(const os::RegValue& v) {
  ByteReader data(v.data);
  // A DWORD or QWORD must have exactly its size; any other length falls through to nullopt.
  if (v.type == os::RegType::Dword && v.data.size() == 4) return data.u32(0);
  if (v.type == os::RegType::Qword && v.data.size() == 8) return data.u64(0);
  if (IsText(v)) {
    std::string text = TrimmedText(v);
    uint64_t x = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    // The whole trimmed text must parse, so "12abc" and "" are rejected. A leading '-' also fails,
    // because the target is unsigned.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return x;
  }
  return std::nullopt;
}

std::optional<double> Real(const os::RegValue& v) {
  // Text that does not parse as a double returns nullopt at once; it is not retried as an integer.
  if (IsText(v)) {
    std::string text = TrimmedText(v);
    double x = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return x;
    return std::nullopt;
  }
  if (v.type == os::RegType::Binary && v.data.size() == 8) {
    uint64_t bits = ByteReader(v.data).u64(0);
    double x = 0;
    // The 8 bytes are copied bit for bit into the double. memcpy avoids the aliasing problems of a
    // pointer cast.
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  if (auto n = Integer(v)) return static_cast<double>(*n);
  return std::nullopt;
}

template <typename T, typename Convert>
void Take(const os::RegKey& key, const char* name, Convert convert, T& target) {
  os::RegValue value;
  if (key.Read(name, value) != 0) return;
  if (auto converted = convert(value)) target = static_cast<T>(*converted);
}

}  // namespace

bool DefaultProcessorLimit(bool invariantTsc, bool virtualMachineGuest) {
  return !invariantTsc && !virtualMachineGuest;
}

double ClampFrequencyFactor(double factor) {
  // Checked first because every comparison with NaN is false, so a NaN would otherwise pass
  // through unchanged.
  if (std::isnan(factor)) return 1.0;
  if (factor < 0.01) return 0.01;
  if (factor > 10.0) return 10.0;
  return factor;
}

bool UpdatesOverrideApplies(double updatesPerSecond) {
  return updatesPerSecond > 1.0 && updatesPerSecond < 100000.0;
}

bool TickOverrideApplies(uint64_t tick) { return tick >= 1 && tick <= 9999999; }

void ReadClockSettings(const os::RegKey& key, ClockSettings& settings) {
  // Flags are read into an optional so that a missing value can be told apart from a stored 0.
  std::optional<uint64_t> flag;
  Take(key, kProcessorLimitValue, Integer, flag);
  if (flag) settings.processorLimit = *flag != 0;
  // Reset between reads so that a missing second flag does not reuse the first flag's value.
  flag.reset();
  Take(key, kIntegralMathValue, Integer, flag);
  if (flag) settings.integralMath = *flag != 0;

  double factor = settings.frequencyFactor;
  Take(key, kFrequencyFactorValue, Real, factor);
  // The clamp also applies when nothing was read, so an out-of-range factor already in `settings`
  // is brought into range too.
  settings.frequencyFactor = ClampFrequencyFactor(factor);

  os::RegValue value;
  // The overrides are stored as read, without a bounds check. A value that is present but cannot
  // be converted leaves the override empty rather than keeping the old one.
  if (key.Read(kUpdatesOverrideValue, value) == 0) settings.overrideUpdatesPerSecond = Real(value);
  if (key.Read(kTickOverrideValue, value) == 0) settings.overrideTick = Integer(value);
}

uint32_t LoadClockSettings(const std::string& keyPath, ClockSettings& settings) {
  os::RegKey key;
  uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, keyPath, false, key);
  // A missing key counts as success and leaves `settings` untouched; any other open failure is
  // returned.
  if (status == 2) return 0;
  if (status != 0) return status;
  ReadClockSettings(key, settings);
  return 0;
}

}  // namespace cw
