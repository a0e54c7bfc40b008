// The pure parts of the commands that change a service: the timing reset's deletion set, the stop
// comment, the reply judges of the CW2 requests, and the target registry's paths and value forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/timing_reset_plan.h"
#include "cw2/service_requests.h"
#include "host/target_registry.h"
#include "os/process.h"
#include "os/registry.h"

namespace {

using cw::ValueToDelete;

// Keeps the names, in order, of the entries whose path equals the given one.
std::vector<std::string> Names(const std::vector<ValueToDelete>& values, const char* path) {
  std::vector<std::string> out;
  for (const ValueToDelete& v : values) {
    if (v.path == path) out.push_back(v.name);
  }
  return out;
}

// From this table the parameter rule is: delete names that start with "Clock Adjustment " or
// "Critical Timing ", in any case and with the space required, except the training iterations and
// period, plus the exact name "Software Timestamps Enabled".
TEST(TimingReset, DeletionSet) {
  cw::TimingValueNames present;
  present.parameters = {
      "Clock Adjustment (100-ns intervals)",        // prefix
      "clock adjustment locked rate",               // prefix, other case
      "Clock Adjustment Training Iterations",       // exception
      "CLOCK ADJUSTMENT TRAINING PERIOD (SECONDS)", // exception, other case
      "Clock Adjustment Training Count",            // not an exception
      "Critical Timing Threshold",                  // prefix
      "Critical Timings",                           // no space after the word: kept
      "Software Timestamps Enabled",                // exact name
      "Software Timestamps Enabled Later",          // not the exact name: kept
      "Clock Adjustment",                           // no space after: kept
      "Serial Number",                              // unrelated
  };
  // Only the first three are removed on a plain reset; "PortNumber Cache" and "Domain" stay in
  // every case.
  present.ptpSource = {"Continuously Variable Gain", "Sync Cap Per Second (0 for none)",
                       "delta trend filter boost", "ClockIdentity Cache", "PortNumber Cache", "Domain"};
  // Every clock history value goes, whatever its name.
  present.clockHistory = {"2024-01-01", "anything"};
  const cw::ManagedService& s = cw::kClientService;

  auto plain = cw::TimingValuesToDelete(s, present, false);
  EXPECT_EQ(Names(plain, s.parametersKey),
            (std::vector<std::string>{"Clock Adjustment (100-ns intervals)", "clock adjustment locked rate",
                                      "Clock Adjustment Training Count", "Critical Timing Threshold",
                                      "Software Timestamps Enabled"}));
  EXPECT_EQ(Names(plain, s.ptpSourceKey),
            (std::vector<std::string>{"Continuously Variable Gain", "Sync Cap Per Second (0 for none)",
                                      "delta trend filter boost"}));
  EXPECT_EQ(Names(plain, s.clockHistoryKey), present.clockHistory);
  // 5 parameters, 3 PTP source values and 2 history values make 10.
  EXPECT_EQ(plain.size(), 10u);

  // The learned clock identity goes only with a prepare-for-clone.
  auto clone = cw::TimingValuesToDelete(s, present, true);
  // Being last shows that the identity cache is appended after the plain set, making 11.
  EXPECT_EQ(Names(clone, s.ptpSourceKey).back(), "ClockIdentity Cache");
  EXPECT_EQ(clone.size(), 11u);

  // Every key is the service's own.
  auto server = cw::TimingValuesToDelete(cw::kServerService, present, false);
  for (const ValueToDelete& v : server) EXPECT_NE(std::string(v.path).find("Chronwell Server"), std::string::npos);
}

// Flags appear in a fixed order, not the order they were set, and prepareClone replaces them all
// with -PrepClone.
TEST(TimingReset, StopComment) {
  cw::ResetRequest r;
  r.resetTimings = r.trainingStart = true;
  EXPECT_EQ(cw::StopComment(r), "CWCheck -ResetTiming -StartTraining");
  r.resetSerial = r.resetClockId = r.noRestart = true;
  EXPECT_EQ(cw::StopComment(r), "CWCheck -ResetSerial -ResetTiming -NoRestart -StartTraining -ResetClockId");
  r.prepareClone = true;
  EXPECT_EQ(cw::StopComment(r), "CWCheck -PrepClone");
}

// Each word is laid out little-endian: 0x002402CE becomes CE 02 24 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

// From these cases, a 4-byte nonzero reply is a refusal carrying its own status. A longer reply
// must repeat the 8-byte header and reach `needed` bytes, and its third word is the result;
// anything else, a lone zero word included, gives 1169.
TEST(ServiceRequests, AuthenticatedReplyJudge) {
  const std::vector<uint8_t> header = Bytes({0x11223344, 0x002402CE});
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    size_t needed;
    uint32_t status;
  };
  const Case cases[] = {
      {"reload accepted", Bytes({0x11223344, 0x002402CE, 0}), 12, 0},
      {"refusal", Bytes({5}), 12, 5},
      {"4-byte zero", Bytes({0}), 12, 1169},
      {"8 bytes", Bytes({0x11223344, 0x002402CE}), 12, 1169},
      {"result word", Bytes({0x11223344, 0x002402CE, 1347}), 12, 1347},
      {"other header", Bytes({0x11223345, 0x002402CE, 0}), 12, 1169},
      {"serial change", Bytes({0x11223344, 0x002402CE, 0, 0x0BADF00D}), 16, 0},
      {"serial change without the serial", Bytes({0x11223344, 0x002402CE, 0}), 16, 1169},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::JudgeAuthenticatedReply(c.reply, header, c.needed), c.status) << c.what;
}

// A 547-byte record or a 4-byte 0 means success, and any other 4-byte value is the refusal. A
// 2-byte reply gives 59 or 10043 depending on the flag.
TEST(ServiceRequests, ResetStatisticsReplyJudge) {
  std::vector<uint8_t> record(547, 0);
  EXPECT_EQ(cw::JudgeResetStatisticsReply(record, false), 0u);
  EXPECT_EQ(cw::JudgeResetStatisticsReply(Bytes({13837}), false), 13837u);
  EXPECT_EQ(cw::JudgeResetStatisticsReply(Bytes({0}), false), 0u);  // a 4-byte 0 is no refusal
  std::vector<uint8_t> two(2, 0);
  EXPECT_EQ(cw::JudgeResetStatisticsReply(two, false), 59u);
  EXPECT_EQ(cw::JudgeResetStatisticsReply(two, true), 10043u);
}

// These cases show the rules: two leading backslashes give a path from the root, with the
// backslashes dropped; one gives a path below the service key; "\\" alone is the service key; no
// backslash means below Parameters.
TEST(TargetRegistry, PathsAndLongNames) {
  cw::TargetRegistry registry("Software\\Ashgrove\\Chronwell Client");
  EXPECT_EQ(registry.KeyPath("\\\\Software\\Classes\\Asg\\CW2\\Info"), "Software\\Classes\\Asg\\CW2\\Info");
  EXPECT_EQ(registry.KeyPath("\\Time Sources"), "Software\\Ashgrove\\Chronwell Client\\Time Sources");
  EXPECT_EQ(registry.KeyPath("\\"), "Software\\Ashgrove\\Chronwell Client");
  EXPECT_EQ(registry.KeyPath("Extra"), "Software\\Ashgrove\\Chronwell Client\\Parameters\\Extra");

  // A name the registry call would cut reaches another machine: refused whole.
  EXPECT_FALSE(registry.ConnectRegistry(std::string(126, 'a')));
  EXPECT_EQ(registry.lastStatus, 123u);
  EXPECT_TRUE(registry.ConnectRegistry("localhost"));
  EXPECT_TRUE(registry.ConnectRegistry(""));
}

// Values in the registry of this machine (Linux: a store in a temporary file).
class TargetRegistryValues : public ::testing::Test {
 protected:
  // Off Windows the store goes to a file in a directory of this process, named by
  // CHRONWELL_REGISTRY.
  void SetUp() override {
#ifndef _WIN32
    dir_ = std::filesystem::temp_directory_path() / ("cwtr-" + std::to_string(os::ProcessId()));
    std::filesystem::create_directories(dir_);
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
#endif
    root_ = "Software\\CwcheckUnitTest" + std::to_string(os::ProcessId());
    // The double backslash makes TargetRegistry treat the path as one from the root, the same
    // LocalMachine key that Put writes.
    path_ = "\\\\" + root_ + "\\Parameters";
  }
  void TearDown() override {
    // The child goes first because DeleteKey refuses a key that still has subkeys.
    os::RegKey::DeleteKey(os::RegRoot::LocalMachine, root_ + "\\Parameters");
    os::RegKey::DeleteKey(os::RegRoot::LocalMachine, root_);
#ifndef _WIN32
    unsetenv("CHRONWELL_REGISTRY");
    std::filesystem::remove_all(dir_);
#endif
  }
  void Put(const os::RegValue& value) {
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Create(os::RegRoot::LocalMachine, root_ + "\\Parameters", key), 0u);
    ASSERT_EQ(key.Write(value), 0u);
  }
  std::filesystem::path dir_;
  std::string root_, path_;
};

// A read returns the default 45, and a delete or listing returns 2 (not found); none of them
// creates the key, only the write does.
TEST_F(TargetRegistryValues, ReadsAndDeletesNeverCreateKeys) {
  cw::TargetRegistry registry("Software\\Ashgrove\\Chronwell Client");
  EXPECT_EQ(registry.ReadDword(path_, "x", 45), 45u);
  EXPECT_EQ(registry.DeleteValue(path_, "x"), 2u);
  std::vector<std::string> names;
  EXPECT_EQ(registry.ValueNames(path_, names), 2u);
  EXPECT_FALSE(registry.KeyExists(path_));
  EXPECT_EQ(registry.WriteDword(path_, "x", 7), 0u);
  EXPECT_EQ(registry.ReadDword(path_, "x", 45), 7u);
}

TEST_F(TargetRegistryValues, RealAndTruthForms) {
  // Stores the narrow text with its NUL as REG_SZ.
  auto text = [](const char* name, const char* value) {
    os::RegValue v{name, os::RegType::Sz, {}};
    v.data.assign(value, value + std::strlen(value) + 1);
    return v;
  };
  double eight = 0.125;
  // A binary real is read only as exactly 8 bytes of a double; the 3-byte "short" falls back to
  // the default.
  os::RegValue binary{"binary", os::RegType::Binary, std::vector<uint8_t>(8)};
  std::memcpy(binary.data.data(), &eight, 8);
  Put(text("text", "-2.5"));
  Put(text("bad", "fast"));
  Put(text("spaced", " +1.5 turns"));
  Put(binary);
  Put({"short", os::RegType::Binary, {1, 2, 3}});
  Put(text("yes", "TRUE"));
  Put(text("one", "1"));
  Put(text("no", "False"));
  Put({"dword", os::RegType::Dword, {2, 0, 0, 0}});
  Put({"zero", os::RegType::Dword, {0, 0, 0, 0}});
  cw::TargetRegistry registry("Software\\Ashgrove\\Chronwell Client");
  EXPECT_EQ(registry.ReadReal(path_, "text", 9), -2.5);
  EXPECT_EQ(registry.ReadReal(path_, "binary", 9), 0.125);
  EXPECT_EQ(registry.ReadReal(path_, "bad", 9), 9);
  // A leading space and a plus sign are accepted and trailing words ignored, while "fast" does not
  // parse at all.
  EXPECT_EQ(registry.ReadReal(path_, "spaced", 9), 1.5);
  EXPECT_EQ(registry.ReadReal(path_, "short", 9), 9);
  EXPECT_EQ(registry.ReadReal(path_, "missing", 9), 9);
  // Text is matched without regard to case, "1" counts as true, and a DWORD is true when nonzero;
  // a missing value gives the default.
  EXPECT_TRUE(registry.ReadTruth(path_, "yes", false));
  EXPECT_TRUE(registry.ReadTruth(path_, "one", false));
  EXPECT_FALSE(registry.ReadTruth(path_, "no", true));
  EXPECT_TRUE(registry.ReadTruth(path_, "dword", false));
  EXPECT_FALSE(registry.ReadTruth(path_, "zero", true));
  EXPECT_TRUE(registry.ReadTruth(path_, "missing", true));
  // Full names, however long: a cut name would delete another value.
  const std::string longName(300, 'n');
  Put({longName, os::RegType::Dword, {1, 0, 0, 0}});
  std::vector<std::string> names;
  ASSERT_EQ(registry.ValueNames(path_, names), 0u);
  EXPECT_NE(std::find(names.begin(), names.end(), longName), names.end());
}

}  // namespace
