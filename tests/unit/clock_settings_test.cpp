// The "Critical Timing" settings from the registry store, and the start-up order.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "clock/clock_settings.h"
#include "clock/clock_startup.h"
#include "clock/system_clock.h"
#include "os/registry.h"

namespace {

namespace fs = std::filesystem;
// Key path that SetUp creates and every load and start-up in these tests reads.
const char* kParams = "Software\\Ashgrove\\Chronwell Server\\Parameters";

// Gives each test a fresh temporary directory whose registry.reg file, named through
// CHRONWELL_REGISTRY, backs the registry, and an open key at kParams.
class ClockSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cwclock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Set before RegKey::Create, so the key is made in this test's own file.
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ASSERT_EQ(os::RegKey::Create(os::RegRoot::LocalMachine, kParams, key_), 0u);
  }
  void TearDown() override {
    key_.Close();
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
  }
  // Stores a double's raw 8 bytes as a binary value, the form used below for the updates override
  // and for the factor.
  void WriteDouble(const char* name, double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    ASSERT_EQ(key_.WriteBinary(name, bytes), 0u);
  }

  fs::path dir_;
  os::RegKey key_;
};

// A path with no key and a key with no values both return 0; processorLimit, preset to true, stays
// true, so only a value that is present overwrites a field.
TEST_F(ClockSettingsStore, MissingKeyOrValuesKeepTheDefaults) {
  cw::ClockSettings settings;
  settings.processorLimit = true;
  EXPECT_EQ(cw::LoadClockSettings("Software\\Nobody\\Parameters", settings), 0u);
  EXPECT_EQ(cw::LoadClockSettings(kParams, settings), 0u);
  EXPECT_TRUE(settings.processorLimit);
  EXPECT_FALSE(settings.integralMath);
  EXPECT_EQ(settings.frequencyFactor, 1.0);
  EXPECT_FALSE(settings.overrideUpdatesPerSecond);
  EXPECT_FALSE(settings.overrideTick);
}

// Each value is written in turn as a DWORD, a string with spaces around it, a binary double and a
// QWORD; then names are rewritten in another form, showing that one name accepts more than one
// form.
TEST_F(ClockSettingsStore, StoredValuesInEachForm) {
  ASSERT_EQ(key_.WriteDword(cw::kProcessorLimitValue, 0), 0u);
  ASSERT_EQ(key_.WriteDword(cw::kIntegralMathValue, 1), 0u);
  ASSERT_EQ(key_.WriteString(cw::kFrequencyFactorValue, " 1.000002 "), 0u);
  WriteDouble(cw::kUpdatesOverrideValue, 64.5);
  ASSERT_EQ(key_.WriteQword(cw::kTickOverrideValue, 156250), 0u);
  cw::ClockSettings settings;
  settings.processorLimit = true;
  ASSERT_EQ(cw::LoadClockSettings(kParams, settings), 0u);
  EXPECT_FALSE(settings.processorLimit);
  EXPECT_TRUE(settings.integralMath);
  EXPECT_DOUBLE_EQ(settings.frequencyFactor, 1.000002);
  EXPECT_EQ(settings.overrideUpdatesPerSecond, 64.5);
  EXPECT_EQ(settings.overrideTick, 156250u);

  ASSERT_EQ(key_.WriteDword(cw::kFrequencyFactorValue, 3), 0u);
  ASSERT_EQ(key_.WriteString(cw::kUpdatesOverrideValue, "100"), 0u);
  ASSERT_EQ(key_.WriteDword(cw::kTickOverrideValue, 0), 0u);
  ASSERT_EQ(cw::LoadClockSettings(kParams, settings), 0u);
  EXPECT_EQ(settings.frequencyFactor, 3.0);
  EXPECT_EQ(settings.overrideUpdatesPerSecond, 100.0);
  EXPECT_EQ(settings.overrideTick, 0u);  // stored as it stands; the bounds apply at use
}

// Clamping applies whether the factor arrives as text or as a double; a value that fails to parse,
// such as "1.5x" for the factor, "yes" for a flag or "-5" for the tick, leaves the field as it
// was.
TEST_F(ClockSettingsStore, FactorIsClampedAndUnreadableValuesAreIgnored) {
  ASSERT_EQ(key_.WriteString(cw::kFrequencyFactorValue, "0.0001"), 0u);
  cw::ClockSettings settings;
  cw::LoadClockSettings(kParams, settings);
  EXPECT_EQ(settings.frequencyFactor, 0.01);

  WriteDouble(cw::kFrequencyFactorValue, 123.0);
  cw::LoadClockSettings(kParams, settings);
  EXPECT_EQ(settings.frequencyFactor, 10.0);

  cw::ClockSettings kept;
  kept.frequencyFactor = 2.0;
  ASSERT_EQ(key_.WriteString(cw::kFrequencyFactorValue, "1.5x"), 0u);
  ASSERT_EQ(key_.WriteString(cw::kIntegralMathValue, "yes"), 0u);
  ASSERT_EQ(key_.WriteString(cw::kTickOverrideValue, "-5"), 0u);
  cw::LoadClockSettings(kParams, kept);
  EXPECT_EQ(kept.frequencyFactor, 2.0);
  EXPECT_FALSE(kept.integralMath);
  // overrideTick keeps its default of 0, which reads as false.
  EXPECT_FALSE(kept.overrideTick);
}

// Start-up opens the clock with the defaults, then applies the stored values.
TEST_F(ClockSettingsStore, StartClockAppliesStoredValuesAfterOpening) {
  // Factor 2.0 doubles the raw 1e9 counter frequency to 2000000000, and the stored processor limit
  // of 1 reaches CriticalTiming.
  ASSERT_EQ(key_.WriteString(cw::kFrequencyFactorValue, "2.0"), 0u);
  ASSERT_EQ(key_.WriteDword(cw::kIntegralMathValue, 1), 0u);
  ASSERT_EQ(key_.WriteDword(cw::kProcessorLimitValue, 1), 0u);
  ASSERT_EQ(key_.WriteString(cw::kUpdatesOverrideValue, "64"), 0u);
  // The prefix carries the temporary directory's unique name, so no other run's names match it.
  std::string prefix = "cwtest-" + dir_.filename().string() + "-";
  setenv("CHRONWELL_SHM_PREFIX", prefix.c_str(), 1);
  uint32_t status = cw::StartClock(kParams, false);
  unsetenv("CHRONWELL_SHM_PREFIX");
  EXPECT_EQ(status, 2u);  // no time service publishes under this prefix
  cw::CSystemClock& clock = cw::SystemClock();
  EXPECT_TRUE(clock.Calibrated());
  EXPECT_EQ(clock.RawCounterFrequency(), 1e9);
  EXPECT_EQ(clock.CounterFrequency(), 2000000000u);
  EXPECT_TRUE(clock.Settings().integralMath);
  EXPECT_EQ(clock.UpdatesPerSecond(), 64.0);
  EXPECT_TRUE(cw::CriticalTiming().Prepared());
  EXPECT_TRUE(cw::CriticalTiming().ProcessorLimit());
}

// Factor bounds are 0.01 and 10 inclusive, with NaN mapped to 1.0; a tick override applies from 1
// through 9999999 but not at 0 or 10000000; the processor limit defaults on when both arguments
// are false and off when either one alone is true.
TEST(ClockSettingsRules, BoundsAndDefaults) {
  EXPECT_EQ(cw::ClampFrequencyFactor(0.001), 0.01);
  EXPECT_EQ(cw::ClampFrequencyFactor(0.01), 0.01);
  EXPECT_EQ(cw::ClampFrequencyFactor(10.5), 10.0);
  EXPECT_EQ(cw::ClampFrequencyFactor(2.5), 2.5);
  EXPECT_EQ(cw::ClampFrequencyFactor(NAN), 1.0);
  EXPECT_FALSE(cw::UpdatesOverrideApplies(1.0));
  EXPECT_FALSE(cw::UpdatesOverrideApplies(100000.0));
  EXPECT_FALSE(cw::UpdatesOverrideApplies(NAN));
  EXPECT_TRUE(cw::UpdatesOverrideApplies(64.0));
  EXPECT_FALSE(cw::TickOverrideApplies(0));
  EXPECT_FALSE(cw::TickOverrideApplies(10000000));
  EXPECT_TRUE(cw::TickOverrideApplies(1));
  EXPECT_TRUE(cw::TickOverrideApplies(9999999));
  EXPECT_TRUE(cw::DefaultProcessorLimit(false, false));
  EXPECT_FALSE(cw::DefaultProcessorLimit(true, false));
  EXPECT_FALSE(cw::DefaultProcessorLimit(false, true));
}

}  // namespace
#endif
