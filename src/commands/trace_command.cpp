/*
 * Traces a time source hop by hop. RunSourceTrace hands SourceTraceWalk a QueryHop callback, an
 * output callback that flushes each line, and a Ctrl-C check. QueryHop sends one NTP or CW2
 * audit-trace request over UDP to the named hop and times both the send and the receive. It then
 * hands the reply to the matching decoder, which fills the HopRecord.
 */
#include "commands/trace_command.h"

#include <chrono>

#include "commands/source_trace_walk.h"
#include "common/ntp_time.h"
#include "common/output_sink.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/client_socket.h"
#include "cw2/exchange_timing.h"
#include "cw2/machine_serial.h"
#include "cw2/packet.h"
#include "cw2/reply_receive.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"

namespace cw {
namespace {

constexpr uint32_t kSendTimeoutMs = 500;
constexpr uint32_t kReceiveTimeoutMs = 1000;

// The hop's own answer: the trace queries whatever addresses peers name, so a datagram from any
// other address or port is dropped while the time-out lasts.
uint32_t ReceiveFromHop(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                        uint64_t& receiveTime) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so datagrams from other senders cannot stretch the wait beyond one
  // receive time-out.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
  for (;;) {
    const uint32_t st = ReceiveDatagram(s, buffer, capacity, received, receiveTime);
    // An oversized datagram is still checked for its sender, so a stray one from elsewhere does
    // not end the wait.
    if (st && st != status::kWsaMessageSize) return st;
    if (s.receiveAddress.SameEndpoint(s.remote)) return st;
    // Rounding up means that 0.4 ms left waits 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return status::kWsaTimedOut;
    s.socket.SetReceiveTimeout(static_cast<uint32_t>(left));
  }
}

}  // namespace

uint32_t QueryHop(const std::string& name, uint8_t protocol, uint8_t ntpVersion, HopRecord& hop) {
  hop.name = name;
  hop.protocol = protocol;
  const bool ntp = protocol == kTraceNtp;
  CClientSocket s;
  if (uint32_t st = OpenClientSocket(s, name, ntp ? kNtpPort : kCw2Port, false, 0)) return st;
  // The hop's address is recorded before any later step can fail.
  hop.address = s.remote;
  if (uint32_t st = BindLocal(s, "", 0)) return st;
  s.ApplySendTimeout(kSendTimeoutMs);
  s.ApplyReceiveTimeout(kReceiveTimeoutMs);
  s.socket.DisableConnectionResetReports();

  // The NTP transmit time and the request id are kept for the decoders, which match the reply
  // against them.
  const uint64_t requestTransmit = NtpFromFileTime(PreciseTime());
  const uint32_t requestId = NewRequestId();
  std::vector<uint8_t> request;
  if (ntp) {
    const auto packet = NtpRequest(ntpVersion, requestTransmit);
    request.assign(packet.begin(), packet.end());
  } else {
    request = AuditTraceRequest(requestId, MachineSerial());
  }

  ExchangeTimes times;
  const uint64_t before = PreciseTime();
  const uint64_t c1 = CounterNow();
  size_t sent = 0;
  uint32_t st = s.socket.SendTo(request.data(), request.size(), s.remote, sent);
  const uint64_t c2 = CounterNow();
  if (st) return st;
  // The send time is derived from the clock read before sending and from the counter reads on
  // either side of SendTo.
  times.send = SendTimeAfter(before, c1, c2);

  uint8_t reply[kTraceReplyCapacity];
  size_t got = 0;
  st = ReceiveFromHop(s, reply, sizeof reply, got, times.receive);
  // A datagram too large for any answer is an answer of the wrong form.
  if (st == status::kWsaMessageSize) return ntp ? status::kWsaInvalid : status::kInvalidDataType;
  if (st) return st;
  // times.now is read after the reply arrives and is the third time the decoders get.
  times.now = PreciseTime();
  const std::span<const uint8_t> bytes(reply, got);
  return ntp ? DecodeNtpHop(bytes, requestTransmit, times, hop) : DecodeAuditHop(bytes, requestId, times, hop);
}

uint32_t RunSourceTrace(const SourceTraceSettings& settings) {
  // An empty target traces from DefaultLocalTarget().
  const std::string target = settings.target.empty() ? DefaultLocalTarget() : settings.target;
  OutputSink& out = Output();
  out.PrintfIn(Tone::Heading, "Tracing %s...\n\n", target.c_str());
  out.Flush();
  SourceTraceWalk walk(
      [&](const std::string& name, uint8_t protocol, HopRecord& hop) {
        return QueryHop(name, protocol, settings.ntpVersion, hop);
      },
      [&](const std::string& text) {
        out.Text(text);
        out.Flush();
      },
      [] { return ProcessStopEvent().IsSet(); });
  const uint32_t result = walk.Run(target, settings.protocol);
  out.PrintfIn(Tone::Heading, "\r\nTrace complete\n");
  return result;
}

}  // namespace cw
