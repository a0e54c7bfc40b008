/*
 * Runs the remote scan. It audits the target to print its platform and version, to get its address
 * and to check that it may be asked. It then sends a scan request carrying the remote receive
 * time-out and the target's serial, and reads a fixed header followed by the records it announces.
 * The header wait uses the transaction time-out. All records share one two-minute deadline and are
 * printed as they arrive, so a partial listing stays on screen when a later record fails.
 */
#include "commands/remote_scan_command.h"

#include <vector>

#include "commands/audit_record.h"
#include "commands/audit_report.h"
#include "commands/remote_scan.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/auth_block.h"
#include "cw2/catalogue.h"
#include "cw2/command.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"

namespace cw {
namespace {

// The records behind the header, each line as it arrives; the whole listing within one deadline.
uint32_t ListRecords(os::Socket& socket, uint32_t count) {
  const int width = RemoteScanIndexWidth(count);
  // The count comes from the peer, so at most kRemoteScanRecordCap records are read; the index
  // width still follows the stated count.
  const uint32_t listed = std::min(count, kRemoteScanRecordCap);
  const SteadyDeadline deadline = std::chrono::steady_clock::now() + kRemoteScanRecordsDeadline;
  std::vector<uint8_t> record(kRemoteScanRecordSize);
  for (uint32_t i = 0; i < listed; ++i) {
    size_t got = 0;
    if (const uint32_t st = ReceiveUpTo(socket, record.data(), record.size(), kRemoteScanRecordWaitMs, deadline, got)) {
      return st;
    }
    // A record cut short by the peer closing is a time-out, not the end of the list.
    if (got != record.size()) return status::kWsaTimedOut;
    Output().Text(RemoteScanRecordLine(record, i + 1, width));
  }
  if (listed < count) Output().Printf("(listing stopped after %u records)\n", listed);
  return 0;
}

}  // namespace

uint32_t RemoteScan(const RemoteScanSettings& settings) {
  const std::string target = settings.targetName.empty() ? DefaultLocalTarget() : settings.targetName;
  Output().Heading(Format("Remote Network Scan on %s", target.c_str()));
  Output().Text("\n");
  // Flushed before any network work, so the heading shows while the audit and the scan are
  // waiting.
  Output().Flush();

  uint8_t bytes[kAuditRecordSize];
  os::SocketAddress address;
  // The audit also yields the address the scan request is sent to.
  if (const uint32_t st = QueryAuditRecord(target, bytes, &address)) return st;
  const AuditRecord record = DecodeAuditRecord(bytes);
  Output().Printf("%s is %s\nCW Version %s\n", target.c_str(), AuditPlatformText(record).c_str(),
                  PeerText(record.versionText).c_str());
  // The platform and version lines are already printed, so a target refused here still shows why.
  if (!RemoteScanAllowed(record)) return status::kNotSupported;

  const RemoteScanTimeouts timeouts = ReadRemoteScanTimeouts();
  CW2Packet request = CW2Packet::ForTransaction(NewRequestId(), static_cast<uint8_t>(CW2MessageType::RemoteScan));
  if (const uint32_t st = BuildRemoteScanRequest(request, timeouts.remoteReceiveMs, record.serialNumber)) return st;

  CW2Command command(true);
  if (const uint32_t st = command.Open(AddressToText(address, true, false))) return st;
  os::Socket& socket = command.socket.socket;
  size_t length = request.size();
  if (const uint32_t st = command.Send(request.data(), length)) return st;

  std::vector<uint8_t> header(kRemoteScanHeaderSize);
  size_t got = 0;
  // The transaction time-out caps each receive and also the whole header wait.
  const uint32_t received = ReceiveUpTo(socket, header.data(), header.size(), timeouts.transactionMs,
                                        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.transactionMs),
                                        got);
  // Shrinking to the bytes received lets the judge recognise a short header by its size.
  header.resize(got);
  uint32_t count = 0;
  if (const uint32_t st = JudgeRemoteScanHeader(header, received, count)) return st;

  Output().Printf("\n%u records returned from %s/%s\n\n", count, PeerText(record.category).c_str(),
                  PeerText(record.machineName).c_str());
  // Records are read from the socket the request went out on, right after the header's 28 bytes.
  const uint32_t st = ListRecords(socket, count);
  Output().Flush();
  return st;
}

}  // namespace cw
