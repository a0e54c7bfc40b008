/*
 * Gives the POSIX answers to the elevation queries: administrator means effective user id 0, there
 * is no UAC policy, and no elevated relaunch is offered.
 */
#include "os/elevation.h"

#include <unistd.h>

namespace os {

AdminSituation CheckAdministrator() {
  return geteuid() == 0 ? AdminSituation::Administrator : AdminSituation::NotRoot;
}

UacState ReadUacState() {
  UacState uac;
  uac.readStatus = 50;  // there is no UAC policy to read
  return uac;
}

bool RelaunchAvailable() { return false; }

std::string ProcessCommandLine() { return {}; }

uint32_t RelaunchElevated(const UacState&, const std::string&, const std::string&, NamedEvent&) { return 50; }

}  // namespace os
