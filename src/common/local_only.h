#pragma once
// The refusal of commands that work on this machine only.
#include <cstdint>
#include <string>

namespace cw {

// "CWCheck cannot run this function on a remote machine" and 87 when a target was named, else 0.
uint32_t RefuseRemoteTarget(const std::string& target);

}  // namespace cw
