/*
 * Runs the syslog receiver. RunSyslogListener prints a heading and refuses a remote target. Then,
 * inside one scope, it switches output to Western text through CodePageGuard, binds a UDP socket
 * on port 514 with a one-second receive timeout and hands it to Listen. Listen loops on
 * ReceiveFrom, filters senders by address family through SyslogSenderShown, and prints each kept
 * datagram with ShowMessage: local time, sender, and wrapped text coloured by priority. The
 * timeout lets the loop look for a key or the process stop event about once a second. The guard
 * and the break hook share savedCodePage, so the page comes back on a normal return and on Ctrl-C.
 */
#include "ptp/syslog_listener.h"

#include <atomic>

#include "common/local_only.h"
#include "common/output_sink.h"
#include "common/process_state.h"
#include "common/time_stamp.h"
#include "cw2/targets.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/socket.h"
#include "os/socket_address.h"
#include "ptp/syslog_message.h"

namespace cw {

namespace {

constexpr uint16_t kSyslogPort = 514;
constexpr uint32_t kReceiveTimeoutMs = 1000;
constexpr uint32_t kTimedOut = 10060;
constexpr uint32_t kMessageTooLong = 10040;
constexpr uint32_t kWesternCodePage = 1252;

// The code page to give back when the user breaks the program while the listener runs.
std::atomic<uint32_t> savedCodePage{0};
// Reads the atomic copy because the hook cannot reach the guard; the constructor stores the value
// before installing this hook.
void RestoreCodePageOnBreak() { os::SetOutputCodePage(savedCodePage.load()); }

// Western text for the messages while listening; the user's code page back on every way out.
class CodePageGuard {
 public:
  // Nothing changes when the current page reads 0, is already Western, or the switch fails;
  // changed_ then stays false and the destructor does nothing.
  CodePageGuard() : saved_(os::OutputCodePage()) {
    if (saved_ != 0 && saved_ != kWesternCodePage && os::SetOutputCodePage(kWesternCodePage)) {
      changed_ = true;
      savedCodePage.store(saved_);
      os::SetBreakHook(RestoreCodePageOnBreak);
    }
  }
  // The hook is cleared before the page is restored. A guard that changed nothing leaves both the
  // hook and the page alone.
  ~CodePageGuard() {
    if (!changed_) return;
    os::ClearBreakHook();
    os::SetOutputCodePage(saved_);
  }
  // Not copyable: a copy would clear the hook and restore the page a second time.
  CodePageGuard(const CodePageGuard&) = delete;
  CodePageGuard& operator=(const CodePageGuard&) = delete;

 private:
  uint32_t saved_;
  bool changed_ = false;
};

// Dual-stack IPv6 on [::]:514 where the system has IPv6, else IPv4 on 0.0.0.0:514.
uint32_t OpenSyslogSocket(os::Socket& socket) {
  // A zero status from Create means IPv6 is available. Dual-stack mode is turned on so that IPv4
  // senders arrive as IPv4-mapped addresses on the same socket. Any later failure is returned as
  // it is, with no fallback to IPv4.
  if (os::Socket::Create(os::kFamilyIPv6, false, socket) == 0) {
    if (uint32_t status = socket.SetIPv6Only(false)) return status;
    const uint8_t any[16] = {};
    return socket.Bind(os::SocketAddress::IPv6(any, kSyslogPort));
  }
  // Reached only when the IPv6 socket could not be created.
  if (uint32_t status = os::Socket::Create(os::kFamilyIPv4, false, socket)) return status;
  const uint8_t any[4] = {};
  return socket.Bind(os::SocketAddress::IPv4(any, kSyslogPort));
}

// The header ends with a newline and four spaces, matching the four-column start that
// WrapSyslogText counts from.
void ShowMessage(std::string_view text, const os::SocketAddress& from) {
  Output().PrintfIn(Tone::Good, "%s from %s\n    ", DateTimeText(os::SystemFileTime(), true).c_str(),
                    AddressToText(from, false, true).c_str());
  // The priority is read from the raw text before wrapping, and its console colour value is passed
  // as the Tone.
  Output().Text(WrapSyslogText(text), static_cast<Tone>(SyslogColour(SyslogPriority(text))));
  Output().Text("\n\n");
  Output().Flush();
}

uint32_t Listen(os::Socket& socket, const SyslogSettings& settings) {
  // Reused for every receive; only the `received` bytes of the latest datagram are shown.
  char buffer[kSyslogBufferSize];
  for (;;) {
    // Checked before each receive. With the one-second timeout, a key or a stop ends the loop
    // within about a second and returns 0.
    if (os::KeyPressed() || ProcessStopEvent().IsSet()) return 0;
    size_t received = 0;
    uint32_t fromLength = 0;
    os::SocketAddress from;
    uint32_t status = socket.ReceiveFrom(buffer, sizeof buffer, received, from, fromLength);
    // A timeout is not an error: it only brings the loop back to the key check.
    if (status == kTimedOut) continue;
    // A longer datagram fills the buffer: it is shown cut to the buffer's length.
    if (status != 0 && status != kMessageTooLong) return status;
    // IPv4-mapped senders on the dual-stack socket count as IPv4, so the family filter works the
    // same on either socket kind.
    const bool senderIsIpv4 = from.isIPv4() || from.isIPv4Mapped();
    if (!SyslogSenderShown(senderIsIpv4, settings.ipv4, settings.ipv6)) continue;
    ShowMessage(std::string_view(buffer, received), from);
  }
}

}  // namespace

// Returns 0 on a key, a stop or with noPause. Otherwise it returns the first failing status from
// the target check, the socket setup or the receive.
uint32_t RunSyslogListener(const SyslogSettings& settings) {
  Output().Heading("Syslog Test");
  Output().Text("\n");
  Output().Flush();
  // Checked before any socket is opened, so a refused target opens nothing.
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;

  uint32_t result = 0;
  {
    // The guard and the socket live in this inner scope, so both are destroyed before the key is
    // drained below.
    CodePageGuard codePage;
    os::Socket socket;
    result = OpenSyslogSocket(socket);
    if (result == 0) result = socket.SetReceiveTimeout(kReceiveTimeoutMs);
    if (result == 0) {
      Output().Text(settings.noPause ? "\n" : "Press any key or Ctrl-C to stop...\n\n");
      Output().Flush();
      // With noPause the socket is opened and set up but nothing is received.
      if (!settings.noPause) result = Listen(socket, settings);
    }
  }
  // Takes the key that stopped the loop out of the input.
  if (os::KeyPressed()) os::ReadKey();
  return result;
}

}  // namespace cw
