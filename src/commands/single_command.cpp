/*
 * Carries out one CW2 command chosen on the command line. RunSingleCommand refuses codes above one
 * byte or missing from the allowed list. Run then announces the send, refuses to broadcast
 * directed-only forms, builds and checks the payload, and dispatches on the command's form.
 * Directed commands either ignore the answer or format the reply record. Broadcasts either send
 * one bare header to the IPv4 broadcast address or survey the segment and print each distinct
 * reply with a count.
 */
#include "commands/single_command.h"

#include <algorithm>
#include <span>
#include <vector>

#include "commands/reply_context.h"
#include "commands/single_command_request.h"
#include "common/installed_settings.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "cw2/packet.h"
#include "cw2/refusal.h"
#include "cw2/request_id.h"
#include "cw2/segment_survey.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "cw2/xcast.h"

namespace cw {
namespace {

// Reply buffer for directed Query and Set Slew commands; Get Slew uses the smaller size below.
constexpr size_t kReplyCapacity = 2048;
constexpr size_t kGetSlewCapacity = 504;
// Commands that expect no answer still take one into a small buffer and ignore it: an answer
// must not turn a delivered command into a failure.
constexpr size_t kNoReplyCapacity = 16;
// Caps the silence allowed per broadcast receive: a 2000 ms timeout becomes 1000 ms, while 500 ms
// stays 500 ms.
constexpr uint32_t kBroadcastTimeoutCapMs = 1000;
constexpr uint32_t kBroadcastMaxReplies = 5000;
// Result of a broadcast query that drew no reply and whose survey ended on a timeout; any other
// final status is returned as it stands.
constexpr uint32_t kNoBroadcastReply = 1911;

// MessageTypeName takes a byte, so codes above 0xFF are named "Unknown <code>" rather than
// truncated.
std::string CommandName(uint32_t code) {
  return code <= 0xFF ? MessageTypeName(static_cast<uint8_t>(code), false)
                      : Format("Unknown %u", code);
}

bool Allowed(const SingleCommandSettings& s, uint32_t code) {
  return std::find(s.allowedCommands.begin(), s.allowedCommands.end(), code) !=
         s.allowedCommands.end();
}

// A command that expects no reply has done its part once it was sent: silence (10060), an
// answer that did not fit (10040) and, over TCP, the service closing the connection without an
// answer (10054) all mean it was delivered. Failures to resolve, connect or send still count.
uint32_t DeliveredResult(uint32_t status, bool tcp) {
  if (status == status::kWsaTimedOut || status == status::kWsaMessageSize) return 0;
  if (tcp && status == status::kWsaConnReset) return 0;
  return status;
}

// A service that refuses the command says so with its 4-byte status: then `refused` is set and
// that status is the result.
uint32_t SendWithoutReply(const SingleCommandSettings& s, uint8_t type, const std::vector<uint8_t>& payload,
                          bool& refused) {
  std::vector<uint8_t> answer(kNoReplyCapacity);
  // length goes in as the buffer's capacity and comes back as the number of bytes received.
  size_t length = answer.size();
  const uint32_t status = SendCW2Request(s.targetName, type, payload.data(), payload.size(), answer.data(),
                                         length, s.timeoutMs, nullptr, s.tcp);
  // Cleared first so the flag is never stale; the answer is inspected only when the exchange
  // itself succeeded.
  refused = false;
  if (status == 0) {
    if (const uint32_t word = RefusalStatus(std::span<const uint8_t>(answer.data(), length))) {
      refused = true;
      return word;
    }
  }
  return DeliveredResult(status, s.tcp);
}

uint32_t DirectedQuery(const SingleCommandSettings& s, uint8_t type, const std::vector<uint8_t>& payload,
                       size_t capacity, OutputSink& out) {
  std::vector<uint8_t> reply(capacity);
  size_t length = capacity;
  const uint32_t status = SendCW2Request(s.targetName, type, payload.data(), payload.size(),
                                         reply.data(), length, s.timeoutMs, nullptr, s.tcp);
  if (status != 0) return status;
  // A successful exchange with no bytes is reported as the silence it was: a timeout over UDP, or
  // the peer closing the connection over TCP.
  if (length == 0) return s.tcp ? status::kWsaConnReset : status::kWsaTimedOut;
  const std::span<const uint8_t> data(reply.data(), length);
  // A service that refuses answers with a status word where the record would be.
  uint32_t word = 0;
  if (ReplyStatusWord(type, data, &word)) return word;
  // The formatter's own status becomes the result, so a reply can print and still fail.
  const ReplyDisplay d = FormatCommandReply(MachineReplyContext(type), s.targetName, data);
  out.Emit(d.text);
  return d.status;
}

uint32_t BroadcastNotification(uint8_t type, const std::string& name) {
  // Notifications reach only the installed IPv4 broadcast address on the CW2 port, with no
  // multicast or IPv6, and no replies are awaited.
  CXCast cast;
  cast.group = Installed().ipv4BroadcastAddress;
  cast.port = kCw2Port;
  if (uint32_t status = cast.Open()) return status;
  // Only a bare header with a fresh request id is sent, so the payload that Run built is not used
  // on this path.
  const CW2Packet header = CW2Packet::BareHeader(NewRequestId(), type);
  size_t sent = 0;
  if (uint32_t status = cast.socket.socket.SendTo(header.data(), header.size(), cast.socket.remote, sent)) {
    return status;
  }
  Print("%s command broadcast successfully\n", name.c_str());
  return 0;
}

uint32_t BroadcastQuery(const SingleCommandSettings& s, uint8_t type, OutputSink& out) {
  // One packet for every send; the single command's own settings: up to 5000 replies, no more
  // than a second of silence.
  const std::vector<uint8_t> packet = BroadcastQueryPacket(NewRequestId(), type, MachineSerial());
  const SurveyOptions options{.ipv4 = s.ipv4,
                              .ipv6 = s.ipv6,
                              .receiveTimeoutMs = std::min(s.timeoutMs, kBroadcastTimeoutCapMs),
                              .maximumReplies = kBroadcastMaxReplies};
  std::vector<CW2ReplyRecord> replies;
  // The lambda returns the same bytes for every send. Each batch of records is appended whichever
  // send it answered.
  const uint32_t last = SurveySegment(
      options, [&] { return packet; },
      [&](SurveySend, std::span<const CW2ReplyRecord> got) { replies.insert(replies.end(), got.begin(), got.end()); },
      status::kWsaTimedOut, out);

  std::vector<ReplyKey> keys;
  keys.reserve(replies.size());
  // Keys are built in reply order, so the indices that UniqueReplyOrder returns point straight
  // into replies.
  for (const CW2ReplyRecord& r : replies) keys.push_back({r.byteCount, r.sender});
  const std::vector<size_t> order = UniqueReplyOrder(keys);
  const ReplyContext context = MachineReplyContext(type);
  for (size_t i : order) {
    const CW2ReplyRecord& r = replies[i];
    // Shows no more than the stored bytes, even if byteCount claims more.
    const std::span<const uint8_t> data(r.data.data(), std::min<size_t>(r.byteCount, r.data.size()));
    out.Emit(FormatCommandReply(context, AddressToText(r.sender, true, true), data).text);
  }
  const auto total = static_cast<unsigned>(replies.size());
  // The total counts every record, duplicates included; the unique count is what was printed.
  out.Printf("\n%u response%s (%u unique) to all bcast/mcast queries\n", total,
             total == 1 ? "" : "s", static_cast<unsigned>(order.size()));
  // Any reply at all makes the survey a success, whatever its last status.
  if (total > 0) return 0;
  return last == status::kWsaTimedOut ? kNoBroadcastReply : last;
}

uint32_t Run(const SingleCommandSettings& s, uint8_t type, const std::string& name, OutputSink& out) {
  const bool directed = !s.targetName.empty();
  const CommandForm form = FormOf(type);
  if (directed) {
    out.Printf("Sending %s command to %s...\n\n", name.c_str(), s.targetName.c_str());
  } else {
    out.Printf("Broadcasting %s command...\n\n", name.c_str());
  }
  // Message, Set Slew and Get Slew need one machine, so broadcasting them is refused before any
  // payload is built.
  if (!directed && (form == CommandForm::Message || form == CommandForm::SetSlew ||
                    form == CommandForm::GetSlew)) {
    Print("The %s command may not be broadcast. Please specify a machine name.\n", name.c_str());
    return status::kInvalidParameter;
  }
  // The payload is checked before the switch so a bad parameter fails without touching the
  // network. Only Set Slew and Message can fail here, and both are directed-only.
  const CommandPayload request = DirectedPayload(type, s.parameterText, MachineSerial());
  if (request.status != 0) {
    Print("%s", request.refusal.c_str());
    return request.status;
  }

  switch (form) {
    case CommandForm::Notification: {
      if (!directed) return BroadcastNotification(type, name);
      bool refused = false;
      const uint32_t status = SendWithoutReply(s, type, request.payload, refused);
      if (refused) out.Emit(FormatRefusal(MachineReplyContext(type), s.targetName, status).text);
      if (status != 0) return status;
      out.Printf("%s command sent to %s successfully\n", name.c_str(), s.targetName.c_str());
      return 0;
    }
    case CommandForm::Message: {
      bool refused = false;
      const uint32_t status = SendWithoutReply(s, type, request.payload, refused);
      // The refusal word or delivery result is packed as a 4-byte word and shown through the reply
      // formatter, so a Message prints one reply for the target either way.
      ByteWriter word;
      word.u32(status);
      out.Emit(FormatCommandReply(MachineReplyContext(type), s.targetName, word.buffer()).text);
      return status;
    }
    case CommandForm::GetSlew:
      return DirectedQuery(s, type, request.payload, kGetSlewCapacity, out);
    case CommandForm::SetSlew:
    case CommandForm::Query:
      // Set Slew cannot be broadcast because of the check above, so only Query reaches the
      // broadcast branch.
      return directed ? DirectedQuery(s, type, request.payload, kReplyCapacity, out)
                      : BroadcastQuery(s, type, out);
  }
  // Reached only for a form value outside the enumerators handled above.
  return status::kInvalidParameter;
}

}  // namespace

uint32_t RunSingleCommand(const SingleCommandSettings& settings) {
  const uint32_t code = settings.commandCode;
  const std::string name = CommandName(code);
  // The default commandCode of 0xFFFFFFFF fails the byte check, so an unset command is refused
  // even if listed.
  if (code > 0xFF || !Allowed(settings, code)) {
    Print("Command \"%s\" (0x%02x) not supported through this interface\n\n", name.c_str(), code);
    return status::kInvalidParameter;
  }
  return Run(settings, static_cast<uint8_t>(code), name, Output());
}

}  // namespace cw
