/*
 * Turns a single command's message type and parameter text into what goes on the wire. FormOf maps
 * each type to its delivery form. DirectedPayload builds a directed request's payload; for Set
 * Slew and Message it checks the parameter and returns a refusal text instead of bytes.
 * BroadcastQueryPacket builds a complete broadcast packet. UniqueReplyOrder orders and
 * deduplicates broadcast replies by index, without touching their data.
 */
#include "commands/single_command_request.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "common/byte_io.h"
#include "common/number_text.h"
#include "common/print.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/packet.h"

namespace cw {
namespace {

using Type = CW2MessageType;

// Second word after the requester's serial: for Audit Data, and also for Query Timezone when
// directed.
constexpr uint32_t kSecondRequestWord = 0x00000501;
// Leading word of the Message block, written at offset 0 ahead of the text.
constexpr uint32_t kMessageBlockWord = 0x000103E8;

// Mode values sent as the first word of the Set Slew payload; kSlewLimit is paired with a
// millisecond limit.
enum SlewMode : uint32_t { kSlewAuto = 0, kSlewNever = 1, kSlewAlways = 2, kSlewLimit = 100 };

CommandPayload Refused(std::string text) {
  CommandPayload p;
  p.status = status::kInvalidParameter;
  p.refusal = std::move(text);
  return p;
}

CommandPayload SetSlewPayload(const std::string& parameter) {
  static const char kNeedsParameter[] =
      "The Set Slew command requires a parameter of :never, :always, :auto, or :limit=xx\n";
  // Modes other than limit send a limit of 0, so a valid payload is always two words: mode, then
  // limit.
  uint32_t mode = 0, limit = 0;
  if (EqualsNoCase(parameter, "never")) {
    mode = kSlewNever;
  } else if (EqualsNoCase(parameter, "always")) {
    mode = kSlewAlways;
  } else if (EqualsNoCase(parameter, "auto")) {
    mode = kSlewAuto;
  } else if (StartsWithNoCase(parameter, "limit=")) {
    // A missing, negative, zero or too large limit is out of range; other text is no limit at all.
    const std::string number = parameter.substr(6);
    uint64_t v = 0;
    // Examples: "limit=0" parses to 0 and is out of range; "limit=-5" is out of range by its sign;
    // "limit=abc" is not a number and gets the usage text; "limit=250" sends mode 100 with 250.
    const ParsedNumber parsed = ParseNumber(number, NumberBase::Automatic, kSlewLimitMax, v);
    const bool outOfRange = number.empty() || number[0] == '-' || parsed == ParsedNumber::TooLarge ||
                            (parsed == ParsedNumber::Ok && v < 1);
    if (!outOfRange && parsed != ParsedNumber::Ok) return Refused(kNeedsParameter);
    if (outOfRange) {
      return Refused(Format("The Set Slew command limits are %u through %u milliseconds\n", 1u,
                            kSlewLimitMax));
    }
    mode = kSlewLimit;
    limit = static_cast<uint32_t>(v);
  } else {
    return Refused(kNeedsParameter);
  }
  CommandPayload p;
  ByteWriter w;
  w.u32(mode).u32(limit);
  p.payload = w.buffer();
  return p;
}

CommandPayload MessagePayload(const std::string& parameter) {
  if (parameter.empty()) {
    return Refused(
        "The Message command requires a message. Please use cmd=message:\"message text\"\n");
  }
  ByteWriter w(kMessageBlockSize);
  w.setU32(0, kMessageBlockWord);
  // Text beyond kMessageTextMax bytes is dropped without notice. Copied from offset 4, 499 bytes
  // end at offset 502 of the 504-byte block.
  const size_t n = std::min(parameter.size(), kMessageTextMax);
  for (size_t i = 0; i < n; ++i) w.setU8(4 + i, static_cast<uint8_t>(parameter[i]));
  CommandPayload p;
  p.payload = w.buffer();
  return p;
}

}  // namespace

CommandForm FormOf(uint8_t type) {
  switch (static_cast<Type>(type)) {
    case Type::MasterChanged:
    case Type::SlaveChanged:
    case Type::MasterBroadcast:
    case Type::IndieChanged:
      return CommandForm::Notification;
    case Type::Message:
      return CommandForm::Message;
    case Type::SetSlew:
      return CommandForm::SetSlew;
    case Type::GetSlew:
      return CommandForm::GetSlew;
    // Every other type, unknown codes included, is treated as a query expecting replies.
    default:
      return CommandForm::Query;
  }
}

CommandPayload DirectedPayload(uint8_t type, const std::string& parameter, uint32_t serial) {
  ByteWriter w;
  switch (static_cast<Type>(type)) {
    // Filetime sends only the serial; types not listed send an empty payload.
    case Type::Filetime:
      w.u32(serial);
      break;
    case Type::QueryTimezone:
    case Type::AuditData:
      w.u32(serial).u32(kSecondRequestWord);
      break;
    case Type::SetSlew:
      return SetSlewPayload(parameter);
    case Type::Message:
      return MessagePayload(parameter);
    default:
      break;  // no payload
  }
  CommandPayload p;
  p.payload = w.buffer();
  return p;
}

std::vector<uint8_t> BroadcastQueryPacket(uint32_t requestId, uint8_t type, uint32_t serial) {
  CW2Packet packet = CW2Packet::ForTransaction(requestId, type);
  packet.AppendU32(serial);
  // Unlike the directed request, Query Timezone gets no second word here; only Audit Data does.
  if (type == static_cast<uint8_t>(Type::AuditData)) packet.AppendU32(kSecondRequestWord);
  // Must follow the last append so the length field covers the whole packet.
  packet.SealLength();
  return {packet.data(), packet.data() + packet.size()};
}

std::vector<size_t> UniqueReplyOrder(const std::vector<ReplyKey>& replies) {
  std::vector<size_t> order(replies.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sort key: byte count, then address length so IPv4 sorts before IPv6, then the raw address
  // bytes.
  const auto key = [&](size_t i) {
    const ReplyKey& k = replies[i];
    return std::make_tuple(k.byteCount, k.sender.length(), k.sender.bytes);
  };
  // Stable, so equal replies keep their arrival order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  std::vector<size_t> unique;
  // Only neighbours in sorted order are compared. With replies 0:A/100 bytes, 1:B/100 and 2:A/100,
  // and A sorting before B, the order 0,2,1 collapses to 0,1.
  for (size_t i : order) {
    if (!unique.empty()) {
      const ReplyKey& prev = replies[unique.back()];
      if (prev.byteCount == replies[i].byteCount && prev.sender.SameEndpoint(replies[i].sender) &&
          prev.sender.length() == replies[i].sender.length()) {
        continue;
      }
    }
    unique.push_back(i);
  }
  return unique;
}

}  // namespace cw
