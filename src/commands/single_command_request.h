#pragma once
// What a single CW2 command sends: how it is delivered and the bytes of its request, checked
// before anything goes on the wire. Pure; the handler does the sending.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace cw {

enum class CommandForm {
  Query,         // one reply per responder, directed or by broadcast/multicast
  Notification,  // Master/Slave/Indie changed, Master broadcast: no reply
  Message,       // directed only, no reply
  SetSlew,       // directed only
  GetSlew,       // directed only
};
CommandForm FormOf(uint8_t messageType);

// The directed request's payload, or a refusal (status 87 and the text to print).
struct CommandPayload {
  uint32_t status = 0;
  std::string refusal;
  std::vector<uint8_t> payload;
};
CommandPayload DirectedPayload(uint8_t messageType, const std::string& parameter,
                               uint32_t requesterSerial);

// The whole packet of a broadcast query: the header (length 12, or 16 for Audit Data) and the
// requester's serial (and the word 0x00000501 for Audit Data).
std::vector<uint8_t> BroadcastQueryPacket(uint32_t requestId, uint8_t messageType,
                                          uint32_t requesterSerial);

inline constexpr size_t kMessageBlockSize = 504;
inline constexpr size_t kMessageTextMax = 499;
inline constexpr uint32_t kSlewLimitMax = 3600000;

// The order in which broadcast replies are shown: by byte count, then address length (IPv4
// first), then address bytes; a reply equal to the one before it in that order (same byte
// count, same responder) is left out. Returns indices into the inputs.
struct ReplyKey {
  size_t byteCount;
  os::SocketAddress sender;
};
std::vector<size_t> UniqueReplyOrder(const std::vector<ReplyKey>& replies);

}  // namespace cw
