/*
 * Lets a command run only locally: an empty target succeeds, and any named target prints a refusal
 * and returns an invalid-parameter status.
 */
#include "common/local_only.h"

#include "common/print.h"
#include "common/win_status.h"

namespace cw {

uint32_t RefuseRemoteTarget(const std::string& target) {
  if (target.empty()) return status::kSuccess;
  Print("CWCheck cannot run this function on a remote machine\n");
  return status::kInvalidParameter;
}

}  // namespace cw
