/*
 * Fetches a node's settings archive with one authenticated request and saves it in the current
 * directory. FetchProblemReport checks the target node, names the archive and hands off to
 * SaveNodeItem. SaveNodeItem streams the reply through FetchNodeItem into a temporary file and
 * commits it under the final name only when the fetch returned 0. FetchNodeItem sends the whole
 * packet, then feeds 64 KiB chunks to the reply decoder. It stops when the decoder reports
 * completion, the node closes, a receive fails, or the stop event or overall deadline ends the
 * wait.
 */
#include <memory>
#include <vector>

#include "commands/cwlinux_node.h"
#include "commands/node_settings_command.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/safe_file_name.h"
#include "cw2/auth_block.h"
#include "cw2/client_socket.h"
#include "cw2/keyring.h"
#include "cw2/machine_serial.h"
#include "cw2/node_item.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "os/files.h"
#include "os/timers.h"

namespace cw {

namespace {

constexpr uint32_t kSendTimeoutMs = 2000;
constexpr uint32_t kReceiveTimeoutMs = 5000;
// However slowly a node sends, a fetch of at most 64 MiB ends within this.
constexpr uint32_t kFetchDeadlineMs = 10 * 60 * 1000;
constexpr uint32_t kStatusTimedOut = 10060;
constexpr uint32_t kStatusClosed = 10054;

class TempFileOutput : public NodeItemOutput {
 public:
  explicit TempFileOutput(os::TempFile& file) : file_(file) {}
  // Each decoded chunk goes straight to the temporary file, and the file's write status is
  // returned as this output's status.
  uint32_t Data(std::span<const uint8_t> data) override { return file_.Write(data.data(), data.size()); }

 private:
  os::TempFile& file_;
};

// The node-item exchange: the request, then the reply streamed through the decoder into `out`.
uint32_t FetchNodeItem(const os::SocketAddress& node, uint32_t nodeSerial, uint32_t selector, NodeItemOutput& out) {
  CW2Packet packet = CW2Packet::ForTransaction(NewRequestId(), kNodeItemMessageType);
  // The selector goes out least significant byte first: 0x01020304 is sent as 04 03 02 01.
  const uint8_t selectorBytes[4] = {static_cast<uint8_t>(selector), static_cast<uint8_t>(selector >> 8),
                                    static_cast<uint8_t>(selector >> 16), static_cast<uint8_t>(selector >> 24)};
  if (uint32_t st = BuildAuthenticatedRequest(packet, selectorBytes, nodeSerial)) return st;
  // The reply's keystream is started from this machine's serial, the request id of the packet just
  // built and the node's serial. The decoder therefore has to be built from this same packet.
  NodeItemReply reply(out, NodeKeystream::Start(MachineSerial(), kSerialKeyId, packet.requestId(), nodeSerial),
                      selector);

  os::Socket socket;
  if (uint32_t st = os::Socket::Create(node.isIPv4() ? os::kFamilyIPv4 : os::kFamilyIPv6, true, socket)) return st;
  socket.SetSendTimeout(kSendTimeoutMs);
  socket.SetReceiveTimeout(kReceiveTimeoutMs);
  if (uint32_t st = socket.Connect(node, kReceiveTimeoutMs)) return st;
  // A send may take only part of the packet, so the loop resumes from `done`. Zero bytes sent
  // counts as a closed connection, which keeps the loop from spinning.
  for (size_t done = 0; done < packet.size();) {
    size_t sent = 0;
    if (uint32_t st = socket.Send(packet.data() + done, packet.size() - done, sent)) return st;
    if (sent == 0) return kStatusClosed;
    done += sent;
  }
  const uint32_t started = os::TimeGetTimeMs();
  std::vector<uint8_t> chunk(64 * 1024);
  while (!reply.complete()) {
    // Both the stop event and the deadline are checked before every receive, so a node that
    // trickles data still ends within kFetchDeadlineMs.
    if (ProcessStopEvent().IsSet() || os::TimeGetTimeMs() - started > kFetchDeadlineMs) return kStatusTimedOut;
    size_t got = 0;
    if (uint32_t st = socket.Receive(chunk.data(), chunk.size(), got)) return st;
    if (got == 0) break;  // the node closed the connection
    size_t used = 0;
    if (uint32_t st = reply.Feed({chunk.data(), got}, used)) return st;
  }
  // The loop can also end because the node closed; whether that still counts as a whole item is
  // left to Finish.
  return reply.Finish();
}

// Fetches into a temporary file beside the final name, which is replaced only by a whole item
// whose CRC matched.
uint32_t SaveNodeItem(const os::SocketAddress& node, uint32_t nodeSerial, uint32_t selector,
                      const std::string& directory, const std::string& path) {
  os::TempFile file;
  // The temporary file is created in the same directory as the final name, so the commit stays
  // within one directory.
  if (uint32_t st = file.CreateIn(directory)) return st;
  TempFileOutput out(file);
  if (uint32_t st = FetchNodeItem(node, nodeSerial, selector, out)) return st;
  // Reached only when the fetch returned 0; any earlier return leaves an existing file of the
  // final name untouched.
  return file.CommitAs(path);
}

}  // namespace

std::string SettingsArchiveName(const std::string& machine, const std::string& category) {
  // Example: machine "node7" with category "lab.east" gives "node7.lab.east-Settings.zip", and
  // category "lab" gives "lab-node7-Settings.zip". SafeFileName then turns either into a plain
  // file name.
  const std::string name = category.find('.') != std::string::npos ? machine + "." + category + "-Settings.zip"
                                                                   : category + "-" + machine + "-Settings.zip";
  return SafeFileName(name);
}

uint32_t FetchProblemReport(const NodeToolSettings& settings) {
  CwLinuxNode node;
  if (uint32_t st = CheckCwLinuxNode(settings.targetName, "Target cwlinux machine name/IP missing\n",
                                     "ClientSettings.zip from %s", node))
    return st;
  std::string directory;
  if (uint32_t st = os::CurrentDirectory(directory)) return st;
  // The archive is named after the target as it was typed, not after any name resolved for it.
  const std::string name = SettingsArchiveName(settings.targetName, node.record.category);
  uint32_t st = SaveNodeItem(node.address, node.record.serialNumber, kSettingsArchiveSelector, directory,
                             os::PathInDirectory(directory, name));
  if (st != 0) {
    Print("Could not fetch client settings from %s.\n", settings.targetName.c_str());
    return st;
  }
  Print("%s fetched successfully from %s.\n", name.c_str(), settings.targetName.c_str());
  return 0;
}

}  // namespace cw
