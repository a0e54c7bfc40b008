#pragma once
// The check both CWLinux-only tools make first: the node's audit record says whether it runs the
// Linux edition of the service (node flag bit 10), and gives its serial number and category.
#include <cstdint>
#include <string>

#include "commands/audit_record.h"
#include "os/socket_address.h"

namespace cw {

inline constexpr uint32_t kCwLinuxNodeFlag = 1u << 10;
inline constexpr uint32_t kStatusNotCwLinux = 0x800F023B;

struct CwLinuxNode {
  AuditRecord record;
  os::SocketAddress address;  // where the audit record came from (port 9909)
};

// Prints the title (`titleFormat` with the target) and the node's platform; 0 with the node, 87
// without a target (printing `missingText`), the query's error, or 0x800F023B for any other node.
uint32_t CheckCwLinuxNode(const std::string& target, const char* missingText, const char* titleFormat,
                          CwLinuxNode& out);

}  // namespace cw
