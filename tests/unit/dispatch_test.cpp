#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cw::CheckSettings;
using cw::CommandId;

// The precedence chain as users rely on it: what makes each rule apply, what it runs, and
// whether the administrator check comes first.
struct Rule {
  uint32_t order;
  std::function<void(CheckSettings&)> trigger;
  CommandId command;
  bool admin;
};

const std::vector<Rule>& Chain() {
  static const std::vector<Rule> chain = {
      {1, [](auto& s) { s.flags.help = true; }, CommandId::Help, false},
      {2, [](auto& s) { s.flags.logFileEcho = true; }, CommandId::LogFileEcho, false},
      {3, [](auto& s) { s.flags.loadLibraryTest = true; }, CommandId::LoadLibraryTest, false},
      {4, [](auto& s) { s.flags.statistics = true; }, CommandId::Statistics, false},
      {5, [](auto& s) { s.flags.traceNtp = true; }, CommandId::TraceNtp, false},
      {6, [](auto& s) { s.flags.traceCw2 = true; }, CommandId::TraceCw2, false},
      {7, [](auto& s) { s.flags.extendedStatistics = true; }, CommandId::ExtendedStatistics, false},
      {8, [](auto& s) { s.flags.driftMeasurement = true; }, CommandId::DriftMeasurement, false},
      {9, [](auto& s) { s.flags.driftFiles = true; }, CommandId::DriftFiles, false},
      {10, [](auto& s) { s.flags.variance = true; }, CommandId::Variance, false},
      {11, [](auto& s) { s.flags.cpuInformation = true; }, CommandId::CpuInformation, false},
      {12, [](auto& s) { s.flags.adapters = true; }, CommandId::Adapters, false},
      {13, [](auto& s) { s.flags.interfaces = true; }, CommandId::Interfaces, false},
      {14, [](auto& s) { s.flags.ptpStatistics = true; }, CommandId::PtpStatistics, false},
      {15, [](auto& s) { s.flags.ptpMasters = true; }, CommandId::PtpMasters, false},
      {16, [](auto& s) { s.flags.ptpSlaves = true; }, CommandId::PtpSlaves, false},
      {17, [](auto& s) { s.flags.getTimeAdjustment = true; }, CommandId::GetTimeAdjustment, false},
      {18, [](auto& s) { s.flags.monitorTimeAdjustment = true; }, CommandId::MonitorTimeAdjustment, false},
      {19, [](auto& s) { s.flags.versionOnly = true; }, CommandId::VersionOnly, false},
      {20, [](auto& s) { s.flags.remoteScan = true; }, CommandId::RemoteScan, false},
      {21, [](auto& s) { s.flags.ptpNodeList = true; }, CommandId::PtpNodeList, false},
      {22, [](auto& s) { s.flags.ptpListener = true; }, CommandId::PtpListener, false},
      {23, [](auto& s) { s.flags.syslogListener = true; }, CommandId::SyslogListener, false},
      {24, [](auto& s) { s.flags.leapCheck = true; }, CommandId::LeapCheck, false},
      {25, [](auto& s) { s.flags.eventMonitor = true; }, CommandId::EventMonitor, false},
      {26, [](auto& s) { s.flags.sync = true; s.targetName = "host"; }, CommandId::Sync, false},
      {27, [](auto& s) { s.flags.blockList = true; s.flags.clear = false; }, CommandId::BlockList, false},
      {29, [](auto& s) { s.flags.blockList = true; s.flags.clear = true; }, CommandId::BlockList, true},
      {30, [](auto& s) { s.flags.problemReport = true; }, CommandId::ProblemReport, true},
      {31, [](auto& s) { s.flags.clockTest = true; }, CommandId::ClockTest, true},
      {32, [](auto& s) { s.flags.softwareTimestamps = true; }, CommandId::SoftwareTimestamps, true},
      {33, [](auto& s) { s.flags.leapListFetch = true; }, CommandId::LeapListFetch, true},
      {34, [](auto& s) { s.flags.t2 = true; }, CommandId::ResolutionTestBest, true},
      {35, [](auto& s) { s.flags.t3 = true; }, CommandId::ResolutionTestDefault, true},
      {36, [](auto& s) { s.flags.t4 = true; }, CommandId::ResolutionTestPrecise, true},
      {37, [](auto& s) { s.flags.t5 = true; }, CommandId::ResolutionTestT5, true},
      {38, [](auto& s) { s.flags.counterTest = true; }, CommandId::CounterTest, true},
      {39, [](auto& s) { s.flags.counterTest2 = true; }, CommandId::CounterTest2, true},
      {40, [](auto& s) { s.flags.secondsPerSecondTest = true; }, CommandId::SecondsPerSecondTest, true},
      {41, [](auto& s) { s.flags.interpolatorTest = true; }, CommandId::InterpolatorTest, true},
      {42, [](auto& s) { s.flags.singleCommand = true; }, CommandId::SingleCommand, true},
      {43, [](auto& s) { s.flags.sync = true; s.targetName.clear(); }, CommandId::Sync, true},
      {44, [](auto& s) { s.flags.resetStatistics = true; }, CommandId::ResetStatistics, true},
      {45, [](auto& s) { s.flags.reload = true; }, CommandId::Reload, true},
      {46, [](auto& s) { s.flags.resetClockId = true; }, CommandId::ResetTimings, true},
      {47, [](auto& s) { s.flags.setTimeAdjustment = true; }, CommandId::SetTimeAdjustment, true},
      {48, [](auto& s) { s.flags.firewall = true; }, CommandId::Firewall, true},
      {49, [](auto& s) { s.flags.hammer = true; }, CommandId::Hammer, true},
      {50, [](auto& s) { s.flags.trainingStart = true; }, CommandId::TrainingStart, true},
      {51, [](auto& s) { s.flags.trainingStop = true; }, CommandId::TrainingStop, true},
      {52, [](auto& s) { s.flags.lockInterphase = true; }, CommandId::Lock, true},
      {53, [](auto& s) { s.flags.unlockPhase = true; }, CommandId::Unlock, true},
      {54, [](auto&) {}, CommandId::Statistics, true},
  };
  return chain;
}

TEST(Dispatch, EachRuleAloneChoosesItsCommandOnItsSideOfTheAdministratorCheck) {
  for (const Rule& rule : Chain()) {
    SCOPED_TRACE(rule.order);
    CheckSettings s = cw::DefaultCheckSettings();
    rule.trigger(s);
    const cw::DispatchRule& chosen = cw::SelectDispatchRule(s);
    EXPECT_EQ(chosen.order, rule.order);
    EXPECT_EQ(chosen.command, rule.command);
    EXPECT_EQ(chosen.needsAdministrator, rule.admin);
  }
}

TEST(Dispatch, EarlierRulesWinOverEveryLaterOne) {
  // Switch on the rules from the last to the first; each time the newest one must decide.
  CheckSettings s = cw::DefaultCheckSettings();
  const auto& chain = Chain();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    SCOPED_TRACE(it->order);
    it->trigger(s);
    EXPECT_EQ(cw::SelectDispatchRule(s).order, it->order);
  }
}

TEST(Dispatch, TheAlternativeFlagsOfOneRule) {
  struct Alt {
    std::function<void(CheckSettings&)> trigger;
    uint32_t order;
  } alts[] = {
      {[](auto& s) { s.flags.resetTimings = true; }, 46},
      {[](auto& s) { s.flags.resetSerial = true; }, 46},
      {[](auto& s) { s.flags.lockPhase = true; }, 52},
      {[](auto& s) { s.flags.unlockInterphase = true; }, 53},
      // Statistics before the variance report; the variance report before a sync.
      {[](auto& s) { s.flags.statistics = s.flags.variance = true; }, 4},
      {[](auto& s) { s.flags.sync = s.flags.variance = true; }, 10},
  };
  for (const Alt& a : alts) {
    CheckSettings s = cw::DefaultCheckSettings();
    a.trigger(s);
    EXPECT_EQ(cw::SelectDispatchRule(s).order, a.order);
  }
}

std::vector<CommandId> ran;
uint32_t Recorder(const CheckSettings&) { return 7; }
cw::CommandHandler LookUp(CommandId id) {
  ran.push_back(id);
  return Recorder;
}
int checks = 0;
uint32_t Refuse(std::string& explanation) {
  ++checks;
  explanation = "no";
  return 1314;
}
uint32_t Allow(std::string&) {
  ++checks;
  return 0;
}

TEST(Dispatch, TheAdministratorCheckGuardsOnlyTheRulesBehindIt) {
  struct Run {
    std::function<void(CheckSettings&)> trigger;
    cw::AdministratorCheck check;
    uint32_t status;
    int checks;
    bool handlerRan;
    const char* message;
  } runs[] = {
      {[](auto& s) { s.flags.statistics = true; }, Refuse, 7, 0, true, ""},
      {[](auto& s) { s.flags.blockList = true; }, Refuse, 7, 0, true, ""},
      {[](auto& s) { s.flags.blockList = s.flags.clear = true; }, Refuse, 1314, 1, false, "no"},
      {[](auto& s) { s.flags.firewall = true; }, Refuse, 1314, 1, false, "no"},
      {[](auto&) {}, Refuse, 1314, 1, false, "no"},
      {[](auto& s) { s.flags.firewall = true; }, Allow, 7, 1, true, ""},
  };
  for (const Run& r : runs) {
    CheckSettings s = cw::DefaultCheckSettings();
    r.trigger(s);
    ran.clear();
    checks = 0;
    std::string message;
    EXPECT_EQ(cw::DispatchCommand(s, message, LookUp, r.check), r.status);
    EXPECT_EQ(checks, r.checks);
    EXPECT_EQ(!ran.empty(), r.handlerRan);
    EXPECT_EQ(message, r.message);
  }
}

TEST(Dispatch, CommandsNotBuiltYetReturn50AndTheFrontEndsOwnWork) {
  CheckSettings s = cw::DefaultCheckSettings();
  EXPECT_EQ(cw::HandlerFor(CommandId::VersionOnly)(s), 0u);
  EXPECT_EQ(cw::HandlerFor(CommandId::Hammer)(s), 50u);
  EXPECT_EQ(cw::NotBuilt(s), 50u);
}

}  // namespace
