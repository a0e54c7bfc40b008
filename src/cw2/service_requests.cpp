/*
 * Sends the requests that change a remote service's state and judges their replies.
 * ExchangeAuthenticated builds an authenticated UDP request through CW2Transaction. It copies the
 * request's 8-byte header out before sending and trims the reply to the bytes that arrived, so
 * JudgeAuthenticatedReply can compare the reply against that copy. The statistics reset and the
 * timings reset go through SendCW2Request instead, each with its own payload and reply rule. Each
 * public request prints its outcome and returns the status.
 */
#include "cw2/service_requests.h"

#include <algorithm>
#include <vector>

#include "common/byte_io.h"
#include "common/print.h"
#include "common/win_status.h"
#include "cw2/auth_block.h"
#include "cw2/machine_serial.h"
#include "cw2/packet.h"
#include "cw2/refusal.h"
#include "cw2/transaction.h"

namespace cw {

namespace {

constexpr uint32_t kAuthenticatedTimeoutMs = 2000;
constexpr size_t kReloadReplySize = 12;
constexpr size_t kChangeSerialReplySize = 16;
constexpr size_t kResetStatisticsReplySize = 547;
constexpr size_t kMinimumStatisticsReply = 4;

// One authenticated request over UDP: the packet is the header, the authentication block keyed
// with the target's serial and a u32 0. The reply's bytes are left in `reply`.
uint32_t ExchangeAuthenticated(const std::string& target, uint8_t type, uint32_t targetSerial,
                               std::vector<uint8_t>& reply, std::vector<uint8_t>& header) {
  // Always UDP; the caller's vector is both the reply buffer and its capacity.
  CW2Transaction exchange(target, false, type, reply.data(), reply.size());
  const uint8_t zero[4] = {};
  uint32_t st = BuildAuthenticatedRequest(exchange.packet(), zero, targetSerial);
  if (st != 0) return st;
  header.assign(exchange.packet().data(), exchange.packet().data() + kCw2HeaderSize);
  st = exchange.Execute(kAuthenticatedTimeoutMs);
  // On success the vector shrinks to the bytes received; on failure it is emptied, so the judges
  // only ever see real reply bytes.
  reply.resize(st == 0 ? exchange.replyLength : 0);
  return st;
}

}  // namespace

uint32_t JudgeAuthenticatedReply(std::span<const uint8_t> reply, std::span<const uint8_t> header,
                                 size_t needed) {
  // A refusal is reported before any size check, so a short refusal is not turned into kNoMatch.
  if (uint32_t refusal = RefusalStatus(reply); refusal != 0) return refusal;
  if (reply.size() < needed || header.size() != kCw2HeaderSize) return status::kNoMatch;
  // The size check above guarantees this word exists, since both callers pass 12 or 16. The result
  // wins over a header mismatch: a 12-byte reply with 5 at offset 8 returns 5 whatever its first 8
  // bytes are.
  if (uint32_t result = ByteReader(reply).u32(8); result != 0) return result;
  if (!std::equal(header.begin(), header.end(), reply.begin())) return status::kNoMatch;
  return 0;
}

uint32_t JudgeResetStatisticsReply(std::span<const uint8_t> reply, bool tcp) {
  if (uint32_t refusal = RefusalStatus(reply); refusal != 0) return refusal;
  // Example: a 2-byte reply that is no refusal gives kWsaProtoNoSupport over TCP and
  // kUnexpectedNetError over UDP.
  if (reply.size() >= kMinimumStatisticsReply) return 0;
  return tcp ? status::kWsaProtoNoSupport : status::kUnexpectedNetError;
}

uint32_t ResetStatisticsViaCW2(const std::string& target, uint32_t timeoutMs, bool tcp) {
  ByteWriter payload;
  payload.u32(MachineSerial());
  // length is the capacity going in and the count of bytes received coming out.
  std::vector<uint8_t> reply(kResetStatisticsReplySize);
  size_t length = reply.size();
  uint32_t st = SendCW2Request(target, kResetStatisticsType, payload.buffer().data(), payload.size(), reply.data(),
                               length, timeoutMs, nullptr, tcp);
  if (st != 0) return st;
  std::span<const uint8_t> got(reply.data(), length);
  st = JudgeResetStatisticsReply(got, tcp);
  if (st == 0) {
    Print("Stats reset on %s.\n", target.c_str());
  } else if (st == status::kUnexpectedNetError) {
    Print("Received back only %u bytes; was expecting at least %u\n", static_cast<unsigned>(length),
          static_cast<unsigned>(kMinimumStatisticsReply));
  } else if (st == status::kWsaProtoNoSupport) {
    Print("Versions prior to 5.2.b.20140101 did not support -reset -tcp. The command was received, but ignored.\n");
  }
  return st;
}

uint32_t ReloadViaCW2(const std::string& target, uint32_t targetSerial) {
  std::vector<uint8_t> reply(kReloadReplySize), header;
  uint32_t st = ExchangeAuthenticated(target, kReloadParametersType, targetSerial, reply, header);
  if (st == 0) st = JudgeAuthenticatedReply(reply, header, kReloadReplySize);
  if (st == 0) Print("Reload parameters on %s has been signalled\n", target.c_str());
  return st;
}

uint32_t ChangeSerialViaCW2(const std::string& target, uint32_t targetSerial) {
  std::vector<uint8_t> reply(kChangeSerialReplySize), header;
  uint32_t st = ExchangeAuthenticated(target, kChangeSerialType, targetSerial, reply, header);
  if (st == 0) st = JudgeAuthenticatedReply(reply, header, kChangeSerialReplySize);
  if (st != 0) return st;
  // The 16-byte minimum judged above puts the new serial's word at offset 12 inside the reply.
  uint32_t newSerial = ByteReader(reply).u32(12);
  Print("Serial number on %s has been changed from %s to %s\n", target.c_str(),
        SerialText(targetSerial).c_str(), SerialText(newSerial).c_str());
  return 0;
}

uint32_t ResetTimingsViaMessage(const std::string& target, uint32_t timeoutMs) {
  ByteWriter payload;
  payload.u32(kResetTimingsMessageWord);
  payload.raw("resettimings", 12);  // 16 bytes in all, no terminator
  uint8_t reply[4];
  size_t length = sizeof reply;
  uint32_t st = SendCW2Request(target, kMessageType, payload.buffer().data(), payload.size(), reply, length,
                               timeoutMs, nullptr, false);
  if (st != 0) return st;
  // Any length but exactly 4 bytes, an empty reply included, is reported as a time-out.
  if (length != sizeof reply) return status::kWsaTimedOut;
  // The reply's only word is the service's result.
  st = ByteReader(std::span<const uint8_t>(reply, length)).u32(0);
  if (st == 0) Print("Timings reset on %s successfully.\n", target.c_str());
  return st;
}

}  // namespace cw
