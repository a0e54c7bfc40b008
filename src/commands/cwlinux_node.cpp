/*
 * Checks that a target is a CWLinux node. It fetches the node's audit record, prints a title and
 * the platform line, and tests node flag bit 10. The decoded record and the address it came from
 * are left in `out` for the caller.
 */
#include "commands/cwlinux_node.h"

#include <span>

#include "commands/audit_report.h"
#include "common/installed_settings.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/command.h"

namespace cw {

uint32_t CheckCwLinuxNode(const std::string& target, const char* missingText, const char* titleFormat,
                          CwLinuxNode& out) {
  if (target.empty()) {
    Print("%s", missingText);
    return status::kInvalidParameter;
  }
  std::string title(titleFormat);
  // Only the first "%s" is replaced; without one, find gives npos and replace throws
  // std::out_of_range.
  title.replace(title.find("%s"), 2, target);
  Output().Heading(title);
  Output().Text("\n");
  // The title is flushed before the query, so it shows while the query waits.
  FlushOutput();

  uint8_t raw[kAuditRecordSize] = {};
  const AuditQueryTimeouts timeouts{Installed().udpSendTimeoutMs, Installed().udpRecvTimeoutMs};
  uint32_t st = QueryAuditRecord(target, raw, &out.address, timeouts);
  // A record of another form, or one answering another request, says nothing of a CWLinux node.
  const bool recordOfAnotherKind = st == status::kInvalidDataType || st == status::kRequestIdMismatch;
  // A record of another form or another request skips the platform line and falls through to "not
  // a CWLinux node".
  if (st != 0 && !recordOfAnotherKind) {
    Print("Could not fetch machine type from %s.\n", target.c_str());
    return st;
  }
  bool cwLinux = false;
  if (st == 0) {
    out.record = DecodeAuditRecord(std::span<const uint8_t>(raw, sizeof raw));
    Print("%s is %s\n", target.c_str(), AuditPlatformText(out.record).c_str());
    cwLinux = (out.record.nodeFlags & kCwLinuxNodeFlag) != 0;
  }
  if (!cwLinux) {
    Print("%s is not a CWLinux node.\n", target.c_str());
    return kStatusNotCwLinux;
  }
  return 0;
}

}  // namespace cw
