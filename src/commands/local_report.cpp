/*
 * Lets local-only reports run only without a named target; any name prints a refusal and yields
 * kInvalidParameter.
 */
#include "commands/local_report.h"

#include "common/output_sink.h"
#include "common/win_status.h"

namespace cw {

uint32_t RefuseRemoteTarget(const LocalReportSettings& settings) {
  if (settings.targetName.empty()) return status::kSuccess;
  Output().Text("CWCheck cannot run this function on a remote machine\n");
  return status::kInvalidParameter;
}

}  // namespace cw
