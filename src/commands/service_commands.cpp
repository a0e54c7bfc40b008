/*
 * Runs the service commands: reset statistics, reload parameters, reset, lock and unlock timings,
 * and start or stop training. Each command resolves its target, where empty means the default
 * local target. Reload and reset first learn the target's facts to choose between a request the
 * running service handles and direct work through the service manager and the machine's registry.
 * Lock, unlock and training find the service with OpenServiceRegistry and edit that service's
 * parameters key. Commands of several steps print each step's outcome and return the first
 * failure, while mostly carrying on with the remaining steps.
 */
#include "commands/service_commands.h"

#include "commands/managed_service.h"
#include "commands/target_facts.h"
#include "common/error_text.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/service_requests.h"
#include "cw2/targets.h"
#include "host/service_control.h"
#include "host/target_machine.h"
#include "host/target_registry.h"
#include "os/console.h"

namespace cw {

namespace {

constexpr uint32_t kNotOnThisPlatform = 0x800F023B;
constexpr uint32_t kServiceCannotAcceptControl = 1061;
constexpr uint32_t kAlreadyTraining = 400;
constexpr uint32_t kNotTraining = 401;
// Used when the stored iteration count is missing or 0.
constexpr uint32_t kDefaultTrainingIterations = 45;

constexpr char kSerialKey[] = "\\\\Software\\Classes\\Asg\\CW2\\Info";
constexpr char kSerialValue[] = "Serial Number";
constexpr char kLearnedRate[] = "Clock Adjustment (100-ns intervals)";
constexpr char kLockedRate[] = "Clock Adjustment Locked Rate";
constexpr char kInterphaseRate[] = "Clock Adjustment (ms/sec interphase)";
constexpr char kInterphaseLock[] = "Clock Adjustment Interphase Lock";
constexpr char kTrainingIterations[] = "Clock Adjustment Training Iterations";
constexpr char kTrainingCount[] = "Clock Adjustment Training Count";
constexpr char kPortNumberCache[] = "PortNumber Cache";
constexpr char kClockIdentityCache[] = "ClockIdentity Cache";

std::string TargetOf(const ServiceCommandSettings& settings) {
  return settings.target.empty() ? DefaultLocalTarget() : settings.target;
}

void Title(const std::string& text) { PrintColoured(os::kColourHeading, "%s", text.c_str()); }

// The outcome of one step of a multi-step command: a line end, or the error text.
void EndStep(uint32_t st) {
  if (st == 0) {
    Print("\n");
  } else {
    Print("%s\n", SuiteErrorText(st).c_str());
  }
}

uint32_t TrainingIterations(const TargetRegistry& registry, const ManagedService& service) {
  // A stored 0 and a missing value both read as 0 here, so both give 45 iterations.
  uint32_t iterations = registry.ReadDword(service.parametersKey, kTrainingIterations, 0);
  return iterations != 0 ? iterations : kDefaultTrainingIterations;
}

// The first failure of a command that goes on after failures.
struct FirstFailure {
  uint32_t status = 0;
  // Later failures are ignored, so the returned status names the step that failed first.
  void Note(uint32_t st) {
    if (status == 0) status = st;
  }
};

// Finds the service and connects the registry, as locks, unlocks and training do.
uint32_t OpenServiceRegistry(const ServiceCommandSettings& settings, const std::string& target,
                             TargetRegistry& registry, const ManagedService*& service) {
  const std::string machine = ManagedMachineFor(target);
  uint32_t st = 0;
  // Either the service manager is asked, or the registry is connected first and the service keys
  // are searched. A failed registry connection is printed as its own error and returns before the
  // not-found message.
  if (os::FindsSuiteServicesThroughManager()) {
    CServiceControl control;
    uint32_t state = 0;
    // The service's state is not needed here; only which service exists matters.
    st = FindServiceByManager(control, machine, service, state);
  } else if (!registry.ConnectRegistry(machine)) {
    st = registry.lastStatus;
    Print("%s\n", SuiteErrorText(st).c_str());
    return st;
  } else {
    st = FindServiceByRegistry(registry, service);
  }
  if (st != 0) {
    // The message names the target as the user gave it, or this computer's name when none was
    // given.
    Print("Could not find either CWClient or CWServer on %s\n",
          MachineNameForMessages(settings.target).c_str());
    return st;
  }
  // Connected on both paths, so on the manager path this is the first registry connection and its
  // failure is reported the same way.
  if (!registry.ConnectRegistry(machine)) {
    Print("%s\n", SuiteErrorText(registry.lastStatus).c_str());
    return registry.lastStatus;
  }
  return 0;
}

// What CW2 can reset on a CWLinux node: the serial, then the timings. What it cannot (the clock
// identity, training) is named and ends in 50, never reported as done.
uint32_t ResetCwLinux(const ServiceCommandSettings& settings, const std::string& target,
                      const TargetFacts& facts) {
  FirstFailure result;
  // Every requested step is attempted even after an earlier one failed, and the result is the
  // first failure.
  if (settings.reset.resetSerial) result.Note(ChangeSerialViaCW2(target, facts.serial));
  if (settings.reset.resetTimings) result.Note(ResetTimingsViaMessage(target, settings.timeoutMs));
  const std::pair<bool, const char*> impossible[] = {
      {settings.reset.resetClockId, "Resetting the PTP clockIdentity"},
      {settings.reset.trainingStart, "Starting training"},
  };
  for (auto [asked, what] : impossible) {
    if (!asked) continue;
    Print("%s cannot be done over CW2 on %s\n", what, target.c_str());
    result.Note(status::kNotSupported);
  }
  return result.status;
}

// Deletes the timing values (the first failure stops it); sets the training count when asked.
uint32_t ResetTimings(TargetRegistry& registry, const ManagedService& service,
                      const ResetRequest& request) {
  TimingValueNames present;
  // The value names present under each of the three keys are gathered first. A missing key leaves
  // its list empty instead of failing the reset.
  for (auto [path, names] : {std::pair{service.parametersKey, &present.parameters},
                             std::pair{service.ptpSourceKey, &present.ptpSource},
                             std::pair{service.clockHistoryKey, &present.clockHistory}}) {
    uint32_t st = registry.ValueNames(path, *names);
    if (st != 0 && st != status::kFileNotFound) return st;
  }
  // The values to delete are chosen from the names found and the prepareClone flag.
  for (const ValueToDelete& value : TimingValuesToDelete(service, present, request.prepareClone)) {
    uint32_t st = registry.DeleteValue(value.path, value.name);
    if (st != 0) return st;
  }
  if (!request.trainingStart) return 0;
  // Starting training writes the iteration count into the training count. A non-zero count is what
  // StartOrStopTraining reads as training.
  return registry.WriteDword(service.parametersKey, kTrainingCount, TrainingIterations(registry, service));
}

// Steps 7 to 11 of a reset: the registry work while the service is stopped.
void ResetRegistry(const ServiceCommandSettings& settings, const std::string& machine,
                   const ManagedService& service, FirstFailure& result) {
  Print("Connecting to registry...");
  // The registry is connected only after the service has been stopped, so values are never edited
  // under a running service.
  TargetRegistry registry(settings.componentKeyPath);
  if (!registry.ConnectRegistry(machine)) {
    EndStep(registry.lastStatus);
    result.Note(registry.lastStatus);
    return;
  }
  Print("\n");
  const ResetRequest& request = settings.reset;
  if (request.resetSerial) {
    Print("Resetting serial number...");
    uint32_t st = registry.DeleteValue(kSerialKey, kSerialValue);
    EndStep(st);
    result.Note(st);
  }
  if (request.resetClockId) {
    Print("Resetting PTP clockIdentity...");
    // The port number cache is deleted without checking its status; only the clock identity
    // deletion decides the step's outcome.
    registry.DeleteValue(service.ptpSourceKey, kPortNumberCache);
    uint32_t st = registry.DeleteValue(service.ptpSourceKey, kClockIdentityCache);
    if (st == status::kFileNotFound) st = 0;  // nothing learned yet is as good as reset
    EndStep(st);
    result.Note(st);
  }
  if (request.resetTimings) {
    Print("Resetting timings...");
    // Nothing is deleted once an earlier step failed: the service would restart half reset.
    if (result.status == 0) result.Note(ResetTimings(registry, service, request));
    // This prints the first failure so far, so when an earlier step failed, the timings line shows
    // that step's error.
    EndStep(result.status);
  }
  registry.ConnectRegistry("");
}

}  // namespace

uint32_t ResetStatistics(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  Title("Reset Statistics\n\n");
  return ResetStatisticsViaCW2(target, settings.timeoutMs, settings.tcp);
}

uint32_t ReloadParameters(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  Title("Reload parameters\n\n");
  TargetFacts facts;
  uint32_t st = LearnTarget(target, facts);
  if (st != 0) return st;
  // A node that takes these requests must pass its protection check before the reload request goes
  // out. Any other target that is not Windows is refused.
  if (facts.isCwLinux() && facts.takesCw2Resets()) {
    st = CwLinuxProtection(facts);
    if (st == 0) st = ReloadViaCW2(target, facts.serial);
  } else if (!facts.isWindows()) {
    return kNotOnThisPlatform;
  } else if (facts.takesCw2Resets()) {
    st = ReloadViaCW2(target, facts.serial);
  } else {
    const std::string machine = ManagedMachineFor(target);
    CServiceControl control;
    const ManagedService* service = nullptr;
    uint32_t state = 0;
    st = FindServiceByManager(control, machine, service, state);
    if (st != 0) return st;
    // A reload is a control sent to a running service, so a service in any other state gets the
    // cannot-accept-control status.
    if (state != os::service_state::kRunning) return kServiceCannotAcceptControl;
    st = control.Reload(machine, service->name);
  }
  if (st == 0) Print("Service parameters reloaded\n");
  return st;
}

uint32_t ResetTarget(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  const ResetRequest& request = settings.reset;
  Title(Format("Reset %s\n\n", target.c_str()));
  TargetFacts facts;
  uint32_t st = LearnTarget(target, facts);
  if (st != 0) return st;
  if (facts.isCwLinux()) {
    st = CwLinuxProtection(facts);
    if (st != 0) return st;
    // A node that does not take these requests, once past its protection check, falls through to
    // the Windows check below.
    if (facts.takesCw2Resets()) return ResetCwLinux(settings, target, facts);
  }
  if (!facts.isWindows()) return kNotOnThisPlatform;
  const std::string comment = StopComment(request);
  // A request with only trainingStart or noRestart set would do nothing, so it is rejected as an
  // invalid parameter.
  if (!request.prepareClone && !request.resetSerial && !request.resetTimings && !request.resetClockId) {
    return status::kInvalidParameter;
  }
  // The serial alone is changed by the running service itself.
  if (request.resetSerial && !request.resetTimings && !request.resetClockId && !request.trainingStart &&
      facts.takesCw2Resets()) {
    // Example: resetting only the serial on a target that takes these requests needs neither a
    // stop nor a restart.
    return ChangeSerialViaCW2(target, facts.serial);
  }

  const std::string machine = ManagedMachineFor(target);
  CServiceControl control;
  const ManagedService* service = nullptr;
  uint32_t state = 0;
  st = FindServiceByManager(control, machine, service, state);
  if (st != 0) return st;
  bool restart = false;
  // Only a service this command stopped is restarted. A service that was already stopped stays
  // stopped, whatever noRestart says.
  if (state != os::service_state::kStopped) {
    Print("Stopping the %s service...", service->name);
    st = control.Stop(machine, service->name, service_limits::kStopReasonReconfigure, comment);
    EndStep(st);
    if (st != 0) return st;
    restart = true;
  }
  FirstFailure result;
  // Runs only after a successful stop, or when the service was already stopped.
  ResetRegistry(settings, machine, *service, result);
  if (restart) {
    if (request.noRestart) {
      Print("Leaving service stopped\n");
    } else {
      Print("Restarting service...");
      // The restart is attempted even when the registry work failed, and its own failure is noted
      // after theirs.
      st = control.Start(machine, service->name);
      EndStep(st);
      result.Note(st);
    }
  }
  return result.status;
}

uint32_t LockTimings(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  Title(Format("Locking timings on %s...\n\n", target.c_str()));
  TargetRegistry registry(settings.componentKeyPath);
  const ManagedService* service = nullptr;
  uint32_t st = OpenServiceRegistry(settings, target, registry, service);
  if (st != 0) return st;
  FirstFailure result;
  // When a locked rate is already set, the phase part does nothing and prints nothing.
  if (settings.phase && registry.ReadDword(service->parametersKey, kLockedRate, 0) == 0) {
    // Writing an unlearned 0 would leave the rate unlocked while saying it was locked.
    uint32_t learned = registry.ReadDword(service->parametersKey, kLearnedRate, 0);
    if (learned == 0) {
      Print("No learned clock adjustment to lock\n");
      result.Note(status::kFileNotFound);
    } else if ((st = registry.WriteDword(service->parametersKey, kLockedRate, learned)) != 0) {
      Print("%s\n", SuiteErrorText(st).c_str());
      result.Note(st);
    } else {
      Print("%s phase locked to %u\n", target.c_str(), learned);
    }
  }
  // The interphase lock is stored as the text "True". The printed rate is read after the write and
  // shows 0 when no rate is stored.
  if (settings.interphase && !registry.ReadTruth(service->parametersKey, kInterphaseLock, false)) {
    if ((st = registry.WriteText(service->parametersKey, kInterphaseLock, "True")) != 0) {
      Print("%s\n", SuiteErrorText(st).c_str());
      result.Note(st);
    } else {
      Print("%s interphase locked to %g\n", target.c_str(),
            registry.ReadReal(service->parametersKey, kInterphaseRate, 0.0));
    }
  }
  registry.ConnectRegistry("");
  return result.status;
}

uint32_t UnlockTimings(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  Title(Format("Unlocking timings on %s...\n\n", target.c_str()));
  TargetRegistry registry(settings.componentKeyPath);
  const ManagedService* service = nullptr;
  uint32_t st = OpenServiceRegistry(settings, target, registry, service);
  if (st != 0) return st;
  FirstFailure result;
  // Unlocking writes 0 instead of deleting the value, which is the same state the lock reads as
  // unlocked.
  if (settings.phase && registry.ReadDword(service->parametersKey, kLockedRate, 0) != 0) {
    if ((st = registry.WriteDword(service->parametersKey, kLockedRate, 0)) != 0) {
      Print("%s\n", SuiteErrorText(st).c_str());
      result.Note(st);
    } else {
      Print("%s phase unlocked\n", target.c_str());
    }
  }
  if (settings.interphase && registry.ReadTruth(service->parametersKey, kInterphaseLock, false)) {
    // Written as text, matching how the lock is set, so ReadTruth then reads it as unlocked.
    if ((st = registry.WriteText(service->parametersKey, kInterphaseLock, "False")) != 0) {
      Print("%s\n", SuiteErrorText(st).c_str());
      result.Note(st);
    } else {
      Print("%s interphase unlocked\n", target.c_str());
    }
  }
  registry.ConnectRegistry("");
  return result.status;
}

uint32_t StartOrStopTraining(const ServiceCommandSettings& settings) {
  const std::string target = TargetOf(settings);
  Title(Format("Checking training status on %s...\n\n", target.c_str()));
  TargetRegistry registry(settings.componentKeyPath);
  const ManagedService* service = nullptr;
  uint32_t st = OpenServiceRegistry(settings, target, registry, service);
  if (st != 0) return st;
  const uint32_t iterations = TrainingIterations(registry, *service);
  // The training count is the whole training state: non-zero means training, and stopping writes
  // 0.
  const uint32_t count = registry.ReadDword(service->parametersKey, kTrainingCount, 0);
  if (settings.reset.trainingStart) {
    // Starting while training, or stopping while not training, returns 400 or 401 without writing
    // anything.
    if (count != 0) {
      Print("Machine is already training\n");
      st = kAlreadyTraining;
    } else if ((st = registry.WriteDword(service->parametersKey, kTrainingCount, iterations)) == 0) {
      Print("Training started on %s\n", target.c_str());
    }
  } else if (count == 0) {
    Print("Machine is not training\n");
    st = kNotTraining;
  } else if ((st = registry.WriteDword(service->parametersKey, kTrainingCount, 0)) == 0) {
    Print("Training stopped on %s\n", target.c_str());
  }
  registry.ConnectRegistry("");
  return st;
}

}  // namespace cw
