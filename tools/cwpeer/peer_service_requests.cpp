// The requests that change the service itself: a statistics reset, a serial number change and
// the "resettimings" message.
#include <cstring>

#include "common/byte_io.h"
#include "cwpeer/peer_protocol.h"
#include "cwpeer/peer_statistics.h"

namespace cwpeer {

namespace {

constexpr uint32_t kResetTimingsWord = 0x400207D0;
constexpr char kResetTimings[] = "resettimings";

}  // namespace

std::optional<std::vector<uint8_t>> ResetStatisticsAnswer(const AnswerContext& c) {
  SyncLedger& ledger = *c.who.ledger;
  ledger.checks = 0;
  ledger.errors = 0;
  ledger.corrections = 0;
  return StatisticsRecord(c.who, c.now);
}

std::optional<std::vector<uint8_t>> ChangeSerialAnswer(const AnswerContext& c) {
  c.who.ledger->changedSerial = c.how.newSerial;
  cw::ByteWriter w;
  w.raw(c.request.packet.data(), kHeaderSize);
  w.u32(0);
  w.u32(c.how.newSerial);
  return w.buffer();
}

std::optional<std::vector<uint8_t>> MessageAnswer(const AnswerContext& c) {
  cw::ByteReader payload(c.request.payload);
  bool resetTimings = payload.u32(0) == kResetTimingsWord && payload.has(4, 12) &&
                      std::memcmp(c.request.payload.data() + 4, kResetTimings, 12) == 0;
  if (!resetTimings) return std::nullopt;  // other messages are shown, not answered
  cw::ByteWriter w;
  w.u32(0);
  return w.buffer();
}

}  // namespace cwpeer
