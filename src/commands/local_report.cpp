#include "commands/local_report.h"

#include "common/print.h"
#include "common/win_status.h"

namespace cw {

uint32_t RefuseRemoteTarget(const LocalReportSettings& settings) {
  if (settings.targetName.empty()) return status::kSuccess;
  Print("CWCheck cannot run this function on a remote machine\n");
  return status::kInvalidParameter;
}

}  // namespace cw
