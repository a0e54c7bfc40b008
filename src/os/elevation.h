#pragma once
// Administrator rights and the elevated relaunch. Windows: the process token (linked token,
// CheckTokenMembership for the built-in Administrators group, the service manager opened with full
// access), the UAC policy values and ShellExecuteEx "runas". Linux: the effective user is root or
// not; there is no UAC and no relaunch — the status and its explanation tell the user what to do.
#include <cstdint>
#include <string>

#include "os/named_event.h"

namespace os {

// How the administrator check came out; the portable side turns it into a status and a text.
enum class AdminSituation {
  Administrator,        // may run administrator commands
  OldPlatform,          // NT-based system older than major version 6: status 5
  NotMember,            // not a member of Administrators: status 1314
  NotRoot,              // Linux: the effective user is not root: status 1314, Linux's own advice
  RestrictedToken,      // a member, but the own token is filtered or the service manager refuses: 740
  InsufficientRights,   // an administrator token and the service manager opens, yet refused: 5
};
AdminSituation CheckAdministrator();

// The UAC policy as read at start from
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System.
struct UacState {
  bool uacCapable = false;
  bool elevationPossible = false;
  uint32_t enableLua = 0;
  uint32_t readStatus = 0;
  uint32_t consentPromptBehaviorAdmin = 0;
  uint32_t consentPromptBehaviorUser = 3;
};
// Linux: no UAC — nothing capable, no elevation possible, readStatus 50 (not supported).
UacState ReadUacState();

// Whether this platform can relaunch the program elevated at all (false on Linux).
bool RelaunchAvailable();

// The process's own command line as one text (GetCommandLineA); empty where there is none.
std::string ProcessCommandLine();

// Starts the program again, elevated when UAC allows it ("runas", else "open"), owned by the
// foreground window. It does not wait for the copy to finish, only (bounded) until the copy has
// reset `marker` — the signalled single-run event, which exists only as long as a handle to it
// does — or has ended. 0 or the launch error; 50 where relaunch is unavailable.
uint32_t RelaunchElevated(const UacState& uac, const std::string& programPath,
                          const std::string& parameters, NamedEvent& marker);

}  // namespace os
