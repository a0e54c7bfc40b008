#include "app/command_handlers.h"

#include "commands/single_command.h"
#include "commands/statistics_command.h"
#include "commands/sync_command.h"
#include "commands/variance_command.h"
#include "common/win_status.h"

namespace cw {

uint32_t NotBuilt(const CheckSettings&) { return status::kNotSupported; }

namespace {
// The banner has already shown the version.
uint32_t VersionOnly(const CheckSettings&) { return status::kSuccess; }
uint32_t Hammer(const CheckSettings&) { return status::kNotSupported; }
}  // namespace

// One line per command: replace NotBuilt with the handler when it exists.
CommandHandler HandlerFor(CommandId id) {
  switch (id) {
    case CommandId::Help: return ShowHelp;
    case CommandId::LogFileEcho: return NotBuilt;
    case CommandId::LoadLibraryTest: return LoadLibraryTest;
    case CommandId::Statistics: return RunStatisticsReport;
    case CommandId::TraceNtp: return NotBuilt;
    case CommandId::TraceCw2: return NotBuilt;
    case CommandId::ExtendedStatistics: return NotBuilt;
    case CommandId::DriftMeasurement: return NotBuilt;
    case CommandId::DriftFiles: return NotBuilt;
    case CommandId::Variance: return ShowVariance;
    case CommandId::CpuInformation: return NotBuilt;
    case CommandId::Adapters: return NotBuilt;
    case CommandId::Interfaces: return NotBuilt;
    case CommandId::PtpStatistics: return NotBuilt;
    case CommandId::PtpMasters: return NotBuilt;
    case CommandId::PtpSlaves: return NotBuilt;
    case CommandId::GetTimeAdjustment: return NotBuilt;
    case CommandId::MonitorTimeAdjustment: return NotBuilt;
    case CommandId::VersionOnly: return VersionOnly;
    case CommandId::RemoteScan: return NotBuilt;
    case CommandId::PtpNodeList: return NotBuilt;
    case CommandId::PtpListener: return NotBuilt;
    case CommandId::SyslogListener: return NotBuilt;
    case CommandId::LeapCheck: return NotBuilt;
    case CommandId::EventMonitor: return NotBuilt;
    case CommandId::Sync: return RunSync;
    case CommandId::BlockList: return NotBuilt;
    case CommandId::ProblemReport: return NotBuilt;
    case CommandId::ClockTest: return NotBuilt;
    case CommandId::SoftwareTimestamps: return NotBuilt;
    case CommandId::LeapListFetch: return NotBuilt;
    case CommandId::ResolutionTestBest: return NotBuilt;
    case CommandId::ResolutionTestDefault: return NotBuilt;
    case CommandId::ResolutionTestPrecise: return NotBuilt;
    case CommandId::ResolutionTestT5: return NotBuilt;
    case CommandId::CounterTest: return NotBuilt;
    case CommandId::CounterTest2: return NotBuilt;
    case CommandId::SecondsPerSecondTest: return NotBuilt;
    case CommandId::InterpolatorTest: return NotBuilt;
    case CommandId::SingleCommand: return RunSingleCommand;
    case CommandId::ResetStatistics: return NotBuilt;
    case CommandId::Reload: return NotBuilt;
    case CommandId::ResetTimings: return NotBuilt;
    case CommandId::SetTimeAdjustment: return NotBuilt;
    case CommandId::Firewall: return NotBuilt;
    case CommandId::Hammer: return Hammer;
    case CommandId::TrainingStart: return NotBuilt;
    case CommandId::TrainingStop: return NotBuilt;
    case CommandId::Lock: return NotBuilt;
    case CommandId::Unlock: return NotBuilt;
  }
  return NotBuilt;
}

}  // namespace cw
