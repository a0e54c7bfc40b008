/*
 * Shows, enables or disables NDIS software timestamping for each eligible network adapter by
 * reading and writing registry values, on this machine or on a remote one. RunSwTimestampsOn
 * reaches the system only through a TimestampSystem of callbacks: it prints the heading, checks
 * that the machine can take part, and enumerates adapters. For a change, it then updates and saves
 * them. It lists them and adds a restart note if any changed. RealTimestampSystem binds those
 * callbacks to this process, the remote version read and the registry, and RunSwTimestamps joins
 * the two.
 */
#include "commands/sw_timestamps_command.h"

#include <algorithm>

#include "commands/local_target.h"
#include "common/error_text.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "os/console.h"
#include "os/socket.h"
#include "sysinfo/remote_windows.h"

namespace cw {

namespace {

constexpr uint32_t kNotFound = 1168;  // ERROR_NOT_FOUND: no eligible adapter

// Show leaves the switch and shares the final return.
const char* ActionWord(TimestampAction action) {
  switch (action) {
    case TimestampAction::Enable: return "Enable";
    case TimestampAction::Disable: return "Disable";
    case TimestampAction::Show: break;
  }
  return "Show Current Status";
}

// A non-zero setting is shown in the good colour; adapters marked changed get a trailing "--
// Changed".
void ListAdapters(const std::vector<TimestampAdapter>& adapters) {
  for (const TimestampAdapter& a : adapters) {
    Print("Friendly Name:              %s\n", a.friendlyName.c_str());
    Print("Adapter Device Name:        %s\n", a.deviceName.c_str());
    Print("Registry Device Enum:       %s\n", a.subkey.c_str());
    Print("NDIS Software Timestamping: ");
    PrintColoured(a.setting != 0 ? os::kColourGood : os::kColourHeading, "Value %u (%s)", a.setting,
                  TimestampSettingName(a.setting));
    if (a.changed) PrintColoured(os::kColourGood, " -- Changed");
    Print("\n\n");
  }
}

// For a registry-only service, restarting the time service is enough. Otherwise the adapters
// themselves must restart. Each text names the machine twice.
void PrintRestartNote(const std::string& machine, bool registryOnlyService) {
  PrintColoured(os::kColourWarning, "NOTE:\n");
  if (registryOnlyService) {
    Print("\nIn order for your changes on %s to take effect, you must restart the\n"
          "time service or reboot %s.\n\n"
          "The changes made by CWCheck only affect the registry, and the registry settings\n"
          "are only re-read when the time service starts.\n",
          machine.c_str(), machine.c_str());
    return;
  }
  Print("\nIn order for your changes on %s to take effect, you must perform\n"
        "one of the following actions:\n\n"
        "  1. Use Powershell's Restart-NetAdapter -Name [Friendly Name shown above]\n\n"
        "     or\n\n"
        "  2. Disable/Reenable the Adapter(s) using Control Panel\\Network and\n"
        "     Internet\\Network Connections\n\n"
        "     or\n\n"
        "  3. Reboot %s\n\n"
        "The changes made by CWCheck only affect the registry, and the registry settings\n"
        "are only re-read when network adapters restart.\n",
        machine.c_str(), machine.c_str());
}

}  // namespace

uint32_t RunSwTimestampsOn(const SwTimestampsSettings& settings, const TimestampSystem& system) {
  PrintColoured(os::kColourHeading, "NDIS Software Timestamping %s\n", ActionWord(settings.action));

  // An empty name or one that names this machine is local. The registry callbacks then get an
  // empty machine string, while messages use the local computer name.
  const bool local = settings.targetName.empty() || system.namesThisMachine(settings.targetName);
  const std::string machine = local ? "" : settings.targetName;  // the registry to open
  const std::string& shownName = local ? system.localName : settings.targetName;
  if (!local) {
    RemoteMachine remote;
    // A remote target is checked only through its Windows version; the local socket capability
    // test below applies only to this machine.
    if (uint32_t status = system.connect(machine, remote)) {
      Print("\nCould not connect to the registry on %s.", machine.c_str());
      return status;
    }
    Print("\nConnected to %s; remote operating system is %s\n", machine.c_str(), remote.osDescription.c_str());
    if (!remote.supportsTimestamps) {
      Print("\nMachine \"%s\" does not support NDIS software timestamping.\n", machine.c_str());
      return status::kNotSupported;
    }
  } else if (system.socketCapabilities() == 0) {
    Print("\nThis machine does not support NDIS software timestamping.\n");
    return status::kNotSupported;
  }

  std::vector<TimestampAdapter> adapters;
  if (uint32_t status = system.enumerate(machine, adapters)) {
    PrintColoured(os::kColourWarning, "\nUnable to enumerate adapters on %s; error %u: %s\n", shownName.c_str(),
                  status, ErrorText(status).c_str());
    return status;
  }
  if (adapters.empty()) {
    PrintColoured(os::kColourWarning, "\nNo adapters on %s are eligible for NDIS software timestamping\n",
                  shownName.c_str());
    // An empty adapter list is a failure (1168), not an empty report.
    return kNotFound;
  }

  uint32_t result = status::kSuccess;
  if (settings.action == TimestampAction::Show) {
    Print("\n");
  } else {
    const bool enable = settings.action == TimestampAction::Enable;
    // Enabling writes kTimestampsAllRxSelectiveTx and disabling writes 0. Adapters already at that
    // value are not counted as changes.
    const uint32_t wanted = enable ? kTimestampsAllRxSelectiveTx : 0;
    size_t changes = 0;
    for (TimestampAdapter& a : adapters) changes += ChangeTimestampSetting(a, wanted) ? 1 : 0;
    if (changes == 0) {
      PrintColoured(os::kColourWarning, "\nAll eligible adapters already have NDIS software timestamps %s.\n\n",
                    enable ? "enabled" : "disabled");
    } else {
      // The writes go to the same machine string that was enumerated, so a remote change never
      // lands in the local registry.
      result = SaveTimestampSettings(adapters, [&](const std::string& subkey, uint32_t setting) {
        return system.write(machine, subkey, setting);
      });
      // The adapters saved before a failure are changed all the same: they are listed as such.
      if (result != status::kSuccess) {
        PrintColoured(os::kColourWarning, "\nUnable to save changes; error %u: %s\n\n", result,
                      ErrorText(result).c_str());
      } else {
        PrintColoured(os::kColourHeading, "\nChanges saved successfully. See NOTE below.\n\n");
      }
    }
  }

  ListAdapters(adapters);
  // Checked after listing. A partial save still lists its saved adapters as changed and still gets
  // the restart note, while the failure status is returned.
  if (std::any_of(adapters.begin(), adapters.end(), [](const TimestampAdapter& a) { return a.changed; })) {
    PrintRestartNote(shownName, system.registryOnlyService);
  }
  return result;
}

TimestampSystem RealTimestampSystem() {
  TimestampSystem system;
  system.localName = Process().computerName;
  // Only systems that are not NT-based get the restart-the-service note.
  system.registryOnlyService = !Process().osFacts.ntBased;
  system.namesThisMachine = [](const std::string& target) { return NamesThisMachine(target, ThisMachine()); };
  system.socketCapabilities = [] { return os::SocketTimestampCapabilities(); };
  // A failed version read is returned as the connect status before any field of `out` is set.
  system.connect = [](const std::string& machine, RemoteMachine& out) {
    RemoteWindowsVersion version;
    if (uint32_t status = ReadRemoteWindowsVersion(machine, version)) return status;
    out.osDescription = RemoteOsDescription(version);
    out.supportsTimestamps = SupportsSoftwareTimestamps(version);
    return status::kSuccess;
  };
  system.enumerate = EnumerateTimestampAdapters;
  system.write = WriteTimestampSetting;
  return system;
}

uint32_t RunSwTimestamps(const SwTimestampsSettings& settings) {
  return RunSwTimestampsOn(settings, RealTimestampSystem());
}

}  // namespace cw
