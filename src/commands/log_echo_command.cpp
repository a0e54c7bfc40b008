#include <string>
#include <vector>

#include "commands/cwlinux_node.h"
#include "commands/node_settings_command.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/process_state.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"
#include "os/console.h"
#include "os/socket.h"

namespace cw {

namespace {

constexpr uint8_t kLogEchoMessageType = 209;
constexpr uint32_t kStartEcho = 1, kStopEcho = 0;
constexpr uint32_t kReceiveTimeoutMs = 1000;
constexpr uint32_t kConnectLimitMs = 2000;
// Before any text: this many quiet receive time-outs (about 11 s) and the node is not answering.
// Without anyone to press a key: this many quiet seconds in a row end the echo.
constexpr int kQuietAllowance = 10;
constexpr size_t kReceiveSize = 2047;
constexpr uint32_t kStatusTimedOut = 10060;

uint32_t Connected(const os::SocketAddress& node, os::Socket& socket) {
  if (uint32_t st = os::Socket::Create(node.isIPv4() ? os::kFamilyIPv4 : os::kFamilyIPv6, true, socket)) return st;
  socket.SetReceiveTimeout(kReceiveTimeoutMs);
  socket.SetSendTimeout(kReceiveTimeoutMs);
  return socket.Connect(node, kConnectLimitMs);
}

uint32_t SendEchoRequest(os::Socket& socket, uint32_t word) {
  CW2Packet packet = CW2Packet::ForTransaction(NewRequestId(), kLogEchoMessageType);
  packet.AppendU32(word);
  packet.SealLength();
  for (size_t done = 0; done < packet.size();) {
    size_t sent = 0;
    if (uint32_t st = socket.Send(packet.data() + done, packet.size() - done, sent)) return st;
    if (sent == 0) return 10054;
    done += sent;
  }
  return 0;
}

}  // namespace

uint32_t EchoLogFile(const NodeToolSettings& settings) {
  CwLinuxNode node;
  if (uint32_t st = CheckCwLinuxNode(settings.targetName, "Target cwlinux machine name/IP address missing\n",
                                     "Log Echo from %s", node))
    return st;
  os::Socket socket;
  if (uint32_t st = os::Socket::Create(node.address.isIPv4() ? os::kFamilyIPv4 : os::kFamilyIPv6, true, socket)) {
    Print("Could not create TCP socket\n");
    return st;
  }
  socket.Close();
  if (uint32_t st = Connected(node.address, socket)) {
    Print("Connect to %s failed\n", settings.targetName.c_str());
    return st;
  }
  if (uint32_t st = SendEchoRequest(socket, kStartEcho)) {
    Print("Connect to %s failed\n", settings.targetName.c_str());
    return st;
  }
  // With -nopause, or an input that has ended, no key can stop the echo: quiet ends it instead.
  os::KeyPressed();
  const bool keysCount = !settings.noPause && !os::InputEnded();
  if (keysCount) Print("Press any key or Ctrl-C to stop...\n\n");
  FlushOutput();

  PeerTextStream text;
  std::vector<char> buffer(kReceiveSize);
  bool textCame = false, disconnected = false;
  int quiet = kQuietAllowance;
  uint32_t result = 0;
  for (;;) {
    if (ProcessStopEvent().IsSet()) break;
    if (keysCount && os::KeyPressed()) {
      os::ReadKey();
      break;
    }
    size_t got = 0;
    uint32_t st = socket.Receive(buffer.data(), buffer.size(), got);
    if (st == kStatusTimedOut) {
      // Once text came, only an unattended echo counts quiet seconds.
      if ((!textCame || !keysCount) && --quiet < 0) break;
      continue;
    }
    if (st != 0) {
      result = st;
      break;
    }
    if (got == 0) {
      Output().Text(text.Flush());
      Print("Remote side disconnected.\n ");
      disconnected = true;
      break;
    }
    textCame = true;
    quiet = kQuietAllowance - 1;  // ten quiet seconds in a row
    Output().Text(text.Take(std::string_view(buffer.data(), got)));
    FlushOutput();
  }
  Output().Text(text.Flush());
  socket.Close();
  if (!textCame && !disconnected && result == 0) {
    Print("No response from %s\n", settings.targetName.c_str());
    result = kStatusTimedOut;
  }
  if (!disconnected) {
    os::Socket stop;
    if (Connected(node.address, stop) == 0) SendEchoRequest(stop, kStopEcho);  // best effort
  }
  FlushOutput();
  return result;
}

}  // namespace cw
