#include "app/startup.h"

#include <cstdlib>

#include "app/installed_settings_loader.h"
#include "app/registry_warning.h"
#include "clock/clock_startup.h"
#include "common/installed_settings.h"
#include "common/object_names.h"
#include "common/os_description.h"
#include "common/print.h"
#include "common/process_state.h"
#include "cw2/keyring.h"
#include "cw2/local_addresses.h"
#include "cw2/machine_serial.h"
#include "os/clock.h"
#include "sysinfo/hypervisor.h"
#include "os/console.h"
#include "os/elevation.h"
#include "os/interrupt.h"
#include "os/local_host.h"
#include "os/process.h"

namespace cw {

namespace {

// Enabled one by one at start; a failure only means the command that needs it will say so.
const char* const kStartupPrivileges[] = {
    "SeTcbPrivilege",           "SeSecurityPrivilege",         "SeAuditPrivilege",
    "SeLockMemoryPrivilege",    "SeSystemtimePrivilege",       "SeTimeZonePrivilege",
    "SeIncreaseBasePriorityPrivilege", "SeIncreaseQuotaPrivilege", "SeCreateTokenPrivilege",
    "SeAssignPrimaryTokenPrivilege", "SeTakeOwnershipPrivilege", "SeBackupPrivilege",
    "SeShutdownPrivilege",      "SeChangeNotifyPrivilege",     "SeRemoteShutdownPrivilege",
    "SeCreateGlobalPrivilege",  "SeSyncAgentPrivilege",
};

void CreateEvent(const char* name, bool manualReset, os::NamedEvent& event) {
  bool existed = false;
  os::NamedEvent::Create(KernelObjectName(name), manualReset, event, existed);  // failure: no event
}

}  // namespace

void PrepareProcessState() {
  os::ConsoleStart();
  ProcessState& state = Process();
  std::srand(RequestIdSeed());
  state.osFacts = os::GatherOsFacts();
  state.osDescription = OsDescription(state.osFacts);
  state.uac = os::ReadUacState();
  // Ctrl-C asks the live loops to stop; a second one ends the run the system's way.
  ProcessStopEvent();  // made here, so the signal handler only sets it
  os::CatchInterrupt([] { ProcessStopEvent().Set(); });
}

void PrintBanner() {
  const ProcessState& state = Process();
  os::SettleConsoleKind(state.osFacts.nanoServer);
  PrintColoured(os::kColourHeading, "%s %s\n", kProductName, kProgramVersion);
  Print("\n");
  Print("Hostname: %s\n", state.computerName.c_str());
  Print("Operating system: %s\n", state.osDescription.c_str());
  Print("\n");
  FlushOutput();
}

void InitializeCheckSettings(CheckSettings& settings) {
  constexpr size_t kMaxComputerName = 79;
  Process().computerName = os::ComputerName().substr(0, kMaxComputerName);
  PrintBanner();
  WarnIfRegistryUnreadable();
  LoadInstalledSettings();
  settings = DefaultCheckSettings();
}

void PrepareForCommand(const CommandRow& row, CheckSettings& settings) {
  ProcessState& state = Process();
  if (row.needsAdministrator) {
    // A relaunched copy finds the single-run event already signalled by its parent, and resets
    // it to tell the parent, which keeps the event in existence until then, that it has read it.
    bool existed = false;
    if (os::NamedEvent::Create(KernelObjectName(kRelaunchEventName), true, state.relaunchEvent, existed) == 0) {
      state.isRelaunch = existed && state.relaunchEvent.Wait(0) == 0;
      if (state.isRelaunch) state.relaunchEvent.Reset();
    }
  }
  if (row.needs & kNeedsNamedObjects) {
    CreateEvent(kAuditSyncTriggerName, true, state.auditSyncTrigger);
    CreateEvent(kAuditTimesetEventName, false, state.auditTimesetEvent);
    for (size_t i = 0; i < kServiceStatusEventNames.size(); ++i) {
      os::NamedEvent::Open(KernelObjectName(kServiceStatusEventNames[i]), state.serviceStatusEvents[i]);
    }
  }
  if (row.needs & kNeedsClock) {
    for (const char* privilege : kStartupPrivileges) os::EnablePrivilege(privilege);
    os::RaiseProcessPriority();
  }
  if (row.needs & kNeedsIdentity) {
    // The machine serial number (created when there is none) and the keyring.
    LoadMachineSerial();
    LoadKeyring();
  }
  if (row.needs & kNeedsClock) {
    // The clock layer: realtime class, timing context, the time service's counters if published.
    // The hypervisor record first: a virtual-machine guest changes the clock layer's defaults.
    HypervisorInfo hypervisor;
    DetectHypervisor(hypervisor);
    SetProcessHypervisor(hypervisor);
    StartClock(Installed().parametersKeyPath, ProcessHypervisor().guest);

    settings.processor = os::GatherProcessorFacts();
    os::TimeAdjustment adjustment;
    settings.clockAdjustment.queryStatus = os::QueryTimeAdjustment(adjustment);
    if (settings.clockAdjustment.queryStatus == 0) {
      settings.clockAdjustment.timeAdjustment = adjustment.adjustment;
      settings.clockAdjustment.timeIncrement = adjustment.increment;
      settings.clockAdjustment.adjustmentDisabled = adjustment.disabled;
    }
  }
  if (row.needs & kNeedsAddresses) BuildLocalAddressCache();
}

void ReleaseCheckSettings(CheckSettings& settings) {
  FlushOutput();
  MutableInstalled() = InstalledSettings{};
  settings.parameterText.clear();
  settings.outputFile.clear();
  settings.targetName.clear();
}

}  // namespace cw
