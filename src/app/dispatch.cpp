#include "app/dispatch.h"

#include <iterator>

#include "common/win_status.h"
#include "os/elevation.h"

namespace cw {

namespace {

using F = CommandFlags;
template <bool F::*member>
bool When(const CheckSettings& s) {
  return s.flags.*member;
}
bool Always(const CheckSettings&) { return true; }

const DispatchRule kChain[] = {
    {1, When<&F::help>, CommandId::Help, false},
    {2, When<&F::logFileEcho>, CommandId::LogFileEcho, false},
    {3, When<&F::loadLibraryTest>, CommandId::LoadLibraryTest, false},
    {4, When<&F::statistics>, CommandId::Statistics, false},
    {5, When<&F::traceNtp>, CommandId::TraceNtp, false},
    {6, When<&F::traceCw2>, CommandId::TraceCw2, false},
    {7, When<&F::extendedStatistics>, CommandId::ExtendedStatistics, false},
    {8, When<&F::driftMeasurement>, CommandId::DriftMeasurement, false},
    {9, When<&F::driftFiles>, CommandId::DriftFiles, false},
    {10, When<&F::variance>, CommandId::Variance, false},
    {11, When<&F::cpuInformation>, CommandId::CpuInformation, false},
    {12, When<&F::adapters>, CommandId::Adapters, false},
    {13, When<&F::interfaces>, CommandId::Interfaces, false},
    {14, When<&F::ptpStatistics>, CommandId::PtpStatistics, false},
    {15, When<&F::ptpMasters>, CommandId::PtpMasters, false},
    {16, When<&F::ptpSlaves>, CommandId::PtpSlaves, false},
    {17, When<&F::getTimeAdjustment>, CommandId::GetTimeAdjustment, false},
    {18, When<&F::monitorTimeAdjustment>, CommandId::MonitorTimeAdjustment, false},
    {19, When<&F::versionOnly>, CommandId::VersionOnly, false},
    {20, When<&F::remoteScan>, CommandId::RemoteScan, false},
    {21, When<&F::ptpNodeList>, CommandId::PtpNodeList, false},
    {22, When<&F::ptpListener>, CommandId::PtpListener, false},
    {23, When<&F::syslogListener>, CommandId::SyslogListener, false},
    {24, When<&F::leapCheck>, CommandId::LeapCheck, false},
    {25, When<&F::eventMonitor>, CommandId::EventMonitor, false},
    {26, [](const CheckSettings& s) { return s.flags.sync && !s.targetName.empty(); }, CommandId::Sync,
     false},
    {27, [](const CheckSettings& s) { return s.flags.blockList && !s.flags.clear; }, CommandId::BlockList,
     false},
    // 28: the administrator check, run before any of the rules below is carried out.
    {29, When<&F::blockList>, CommandId::BlockList, true},
    {30, When<&F::problemReport>, CommandId::ProblemReport, true},
    {31, When<&F::clockTest>, CommandId::ClockTest, true},
    {32, When<&F::softwareTimestamps>, CommandId::SoftwareTimestamps, true},
    {33, When<&F::leapListFetch>, CommandId::LeapListFetch, true},
    {34, When<&F::t2>, CommandId::ResolutionTestBest, true},
    {35, When<&F::t3>, CommandId::ResolutionTestDefault, true},
    {36, When<&F::t4>, CommandId::ResolutionTestPrecise, true},
    {37, When<&F::t5>, CommandId::ResolutionTestT5, true},
    {38, When<&F::counterTest>, CommandId::CounterTest, true},
    {39, When<&F::counterTest2>, CommandId::CounterTest2, true},
    {40, When<&F::secondsPerSecondTest>, CommandId::SecondsPerSecondTest, true},
    {41, When<&F::interpolatorTest>, CommandId::InterpolatorTest, true},
    {42, When<&F::singleCommand>, CommandId::SingleCommand, true},
    {43, When<&F::sync>, CommandId::Sync, true},
    {44, When<&F::resetStatistics>, CommandId::ResetStatistics, true},
    {45, When<&F::reload>, CommandId::Reload, true},
    {46, [](const CheckSettings& s) { return s.flags.resetTimings || s.flags.resetSerial || s.flags.resetClockId; },
     CommandId::ResetTimings, true},
    {47, When<&F::setTimeAdjustment>, CommandId::SetTimeAdjustment, true},
    {48, When<&F::firewall>, CommandId::Firewall, true},
    {49, When<&F::hammer>, CommandId::Hammer, true},
    {50, When<&F::trainingStart>, CommandId::TrainingStart, true},
    {51, When<&F::trainingStop>, CommandId::TrainingStop, true},
    {52, [](const CheckSettings& s) { return s.flags.lockPhase || s.flags.lockInterphase; }, CommandId::Lock,
     true},
    {53, [](const CheckSettings& s) { return s.flags.unlockPhase || s.flags.unlockInterphase; },
     CommandId::Unlock, true},
    {54, Always, CommandId::Statistics, true},
};

struct AdminRefusal {
  os::AdminSituation situation;
  uint32_t status;
  const char* explanation;
};

const AdminRefusal kAdminRefusals[] = {
    {os::AdminSituation::OldPlatform, status::kAccessDenied,
     "You must be logged on as an administrator in order to run this program."},
    {os::AdminSituation::NotMember, status::kPrivilegeNotHeld,
     "Your current account is not an administrator account. You need full\r\n"
     "admin privileges to run this program. Either log off and log back on as an\r\n"
     "administrator, or try using one of the RUN AS mechanisms provided by the\r\n"
     "operating system."},
    {os::AdminSituation::RestrictedToken, status::kElevationRequired,
     "Your current account is a restricted administrator account. You need full\r\n"
     "admin privileges to run this program. You may elevate your privileges using\r\n"
     "one of the RUN AS mechanisms provided by the operating system.\r\n"
     "\r\n"
     "If you are launching this program from the Control Panel or a desktop link,\r\n"
     "try RightClick or Shift+RightClick for the \"Run as Administrator\" option."},
    {os::AdminSituation::InsufficientRights, status::kAccessDenied,
     "Your current account does not have sufficient privileges to run this program."},
};

}  // namespace

const DispatchRule& SelectDispatchRule(const CheckSettings& settings) {
  for (const DispatchRule& rule : kChain) {
    if (rule.applies(settings)) return rule;
  }
  return kChain[std::size(kChain) - 1];
}

uint32_t CheckAdministratorRights(std::string& explanation) {
  os::AdminSituation situation = os::CheckAdministrator();
  for (const AdminRefusal& refusal : kAdminRefusals) {
    if (refusal.situation == situation) {
      explanation = refusal.explanation;
      return refusal.status;
    }
  }
  return status::kSuccess;
}

uint32_t DispatchCommand(const CheckSettings& settings, std::string& message, HandlerLookup handlers,
                         AdministratorCheck adminCheck) {
  const DispatchRule& rule = SelectDispatchRule(settings);
  if (rule.needsAdministrator) {
    uint32_t refused = adminCheck(message);
    if (refused != status::kSuccess) return refused;
  }
  return handlers(rule.command)(settings);
}

}  // namespace cw
