/*
 * Holds the pure parts of the remote scan: time-outs read from this machine and clamped, the gate
 * on which audited targets may be asked, the layout of each record line, a deadline-bound receive
 * loop and the judging of the reply header. The command reads the header with ReceiveUpTo and gets
 * the record count from JudgeRemoteScanHeader. It then reads each record the same way and formats
 * it with RemoteScanRecordLine.
 */
#include "commands/remote_scan.h"

#include <algorithm>

#include "commands/audit_report.h"
#include "common/byte_io.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/version_number.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"
#include "os/registry.h"

namespace cw {

RemoteScanTimeouts ClampRemoteScanTimeouts(std::optional<uint32_t> transactionMs,
                                           std::optional<uint32_t> remoteReceiveMs) {
  RemoteScanTimeouts t;
  // Example: a stored 500 becomes 1000 and a stored 20000 becomes 15000; an absent value keeps the
  // struct's default.
  if (transactionMs) t.transactionMs = std::clamp<uint32_t>(*transactionMs, 1000, 15000);
  if (remoteReceiveMs) t.remoteReceiveMs = std::clamp<uint32_t>(*remoteReceiveMs, 1, 5000);
  return t;
}

RemoteScanTimeouts ReadRemoteScanTimeouts() {
  os::RegKey key;
  std::optional<uint32_t> transaction, remote;
  // A missing key or value leaves that time-out at its default.
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kRemoteScanKey, false, key) == 0) {
    uint32_t value = 0;
    if (key.ReadDword("Remote Scan Transaction Timeout (ms)", value) == 0) transaction = value;
    if (key.ReadDword("Remote Scan Rem Receive Timeout (ms)", value) == 0) remote = value;
  }
  return ClampRemoteScanTimeouts(transaction, remote);
}

bool RemoteScanAllowed(const AuditRecord& target) {
  const uint32_t role = target.role();
  // All three must hold: the NT platform bit, a role from 1 to 3, and at least the minimum build.
  return (target.nodeFlags & platform::kWindowsNt) != 0 && role >= 1 && role <= 3 &&
         BuildNumberFromVersion(target.versionText) >= kRemoteScanMinimumBuild;
}

int RemoteScanIndexWidth(uint32_t count) {
  // The width fits the largest index plus the '.': up to 10 records need two digits, and 100 need
  // three.
  if (count < 11) return 2;
  if (count <= 100) return 3;
  if (count <= 1000) return 4;
  return 5;
}

std::string RemoteScanRecordLine(std::span<const uint8_t> record, uint32_t index, int width) {
  ByteReader r(record);
  // Within the 672-byte record, the audit record starts at offset 16 and the socket address at
  // offset 640.
  const AuditRecord found = DecodeAuditRecord(r.bytes(16, kAuditRecordSize));
  os::SocketAddress address;
  const auto bytes = r.bytes(640, os::kSocketAddressSize);
  std::copy(bytes.begin(), bytes.end(), address.bytes.begin());
  const std::string name = PeerText(found.category) + "/" + PeerText(found.machineName);
  return Format("%*u. %-34s    %15s  %s\n", width, index, name.c_str(), AuditPlatformText(found).c_str(),
                AddressToText(address, true, true).c_str());
}

uint32_t ReceiveUpTo(os::Socket& socket, uint8_t* out, size_t size, uint32_t perReceiveMs,
                     SteadyDeadline deadline, size_t& got) {
  got = 0;
  while (got < size) {
    // The time left is rounded up, so 0.4 ms left still allows a 1 ms receive instead of ending
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return status::kWsaTimedOut;
    // Each receive waits for the smaller of the time left and perReceiveMs, so one slow receive
    // cannot run past the deadline.
    socket.SetReceiveTimeout(static_cast<uint32_t>(std::min<int64_t>(left.count(), perReceiveMs)));
    size_t n = 0;
    if (const uint32_t st = socket.Receive(out + got, size - got, n)) return st;
    // A close still returns 0 with `got` short, so callers must compare `got` with the size they
    // asked for.
    if (n == 0) return 0;  // closed
    got += n;
  }
  return 0;
}

uint32_t JudgeRemoteScanHeader(std::span<const uint8_t> header, uint32_t receiveStatus, uint32_t& count) {
  count = 0;
  // A reset while waiting for the header is reported as access denied.
  if (receiveStatus == status::kWsaConnReset) return status::kAccessDenied;
  // A time-out falls through, so the length of whatever part arrived decides the result below.
  if (receiveStatus != 0 && receiveStatus != status::kWsaTimedOut) return receiveStatus;
  if (receiveStatus == 0) {
    // A refusal is looked for only on a clean reception, where a short header means the peer sent
    // its status and closed.
    if (const uint32_t refusal = RefusalStatus(header)) return refusal;
  }
  // Any header shorter than 28 bytes, whether cut off by a time-out or a close, is reported as a
  // time-out.
  if (header.size() != kRemoteScanHeaderSize) return status::kWsaTimedOut;
  ByteReader r(header);
  // A non-zero first word is the server's own status, and the record count sits at offset 8.
  if (const uint32_t server = r.u32(0)) return server;
  count = r.u32(8);
  return 0;
}

}  // namespace cw
