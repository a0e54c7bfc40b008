#pragma once
// Which machine a command's registry and service manager calls go to: this one ("") for no
// target, a name ConnectRegistry counts as local, or a target that resolves to a loopback or an
// own address; otherwise the target's name (Linux then answers 50: it reaches no other machine's
// registry or service manager).
#include <string>

namespace cw {

// ConnectRegistry's local names: "\\\\" plus the computer name, "127.0.0.1", "::1", "localhost"
// (case-insensitive), and the empty name.
bool IsLocalMachineName(const std::string& name);

// "" when the target is this machine, else the target.
std::string ManagedMachineFor(const std::string& target);

}  // namespace cw
