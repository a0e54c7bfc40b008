#pragma once
// Whether a target the user named is this machine. Only whole names count: a name that merely
// contains the computer name ("ws10" against "ws1") or "localhost" ("mylocalhostsrv") is another
// machine, and changing this machine's settings in its place would be wrong.
#include <functional>
#include <string>
#include <string_view>

#include "os/socket_address.h"

namespace cw {

struct MachineIdentity {
  std::string computerName;
  std::string hostName;  // may be a fully qualified name
  std::function<bool(const os::SocketAddress&)> ownsAddress;  // an address of this machine's interfaces
};

MachineIdentity ThisMachine();

// The computer name, the host name or its first label, "localhost" (letters in any case, leading
// backslashes ignored), a 127.0.0.0/8 address, "::1", or an address of this machine.
bool NamesThisMachine(std::string_view target, const MachineIdentity& self);

}  // namespace cw
