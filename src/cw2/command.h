#pragma once
// CW2Command: a directed conversation whose packets the caller builds itself, and
// QueryAuditRecord, the probe that learns a target's role, version, platform and serial.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cw2/audit_layout.h"
#include "cw2/client_socket.h"
#include "cw2/transaction.h"

namespace cw {

inline constexpr size_t kAuditRequestIdOffset = 212;

class CW2Command {
 public:
  explicit CW2Command(bool tcp = false) : isTcp(tcp) {}
  virtual ~CW2Command() = default;
  CW2Command(const CW2Command&) = delete;
  CW2Command& operator=(const CW2Command&) = delete;

  // Resolves the target on port 9909 (IPv4, else IPv6), binds the configured source address of
  // that family, and over TCP connects. An empty target gives 87.
  uint32_t Open(const std::string& target);
  // Sends the bytes (in: how many, out: how many went); `sendTimeoutMs` 0 leaves the time-out
  // as it is. The first send records the send time.
  uint32_t Send(const void* data, size_t& length, uint32_t sendTimeoutMs = 0);
  // One reply from the target itself, within `timeoutMs` (datagrams from any other address are
  // dropped; over TCP the bytes until the peer closes or the buffer is full).
  uint32_t Receive(void* buffer, size_t capacity, size_t& received, uint32_t timeoutMs);

  CClientSocket socket;
  bool isTcp;
  uint64_t sendTime = 0;
  uint64_t receiveTime = 0;
};

struct AuditQueryTimeouts {
  uint32_t sendMs = kDirectedSendTimeoutMs;
  uint32_t receiveMs = kMinimumDirectedTimeoutMs;
};

// Sends an Audit Data request and returns the target's 624-byte audit record in `record`:
// 0 with the record; a transport status; the status a 4-byte reply holds; 13913 when the record
// answers another request; 1756 for anything else. `address`, when given, receives the target's
// address. The time-outs are the directed exchange's unless a caller has settings of its own.
uint32_t QueryAuditRecord(const std::string& target, uint8_t (&record)[kAuditRecordSize],
                          os::SocketAddress* address, const AuditQueryTimeouts& timeouts = {});

}  // namespace cw
