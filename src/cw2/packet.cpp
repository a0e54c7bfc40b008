/*
 * Builds a CW2 request in a ByteWriter whose buffer is reserved at 1536 bytes. The private
 * constructor writes the 8-byte header, and the two factories choose a length field of 8 or 0.
 * Payload goes through Append or AppendU32, which refuse anything past capacity. SealLength or
 * Patch finish the packet before it is sent, and the header getters read their values back from
 * the written bytes.
 */
#include "cw2/packet.h"

#include <algorithm>

#include "common/win_status.h"

namespace cw {

CW2Packet::CW2Packet(uint32_t requestId, uint8_t messageType, uint16_t lengthField) {
  writer_.buffer().reserve(kCw2PacketCapacity);
  writer_.u32(requestId).u8(messageType).u8(kCw2FlagsPlain).u16(lengthField);
}

CW2Packet CW2Packet::ForTransaction(uint32_t requestId, uint8_t messageType) {
  return CW2Packet(requestId, messageType, static_cast<uint16_t>(kCw2HeaderSize));
}

CW2Packet CW2Packet::BareHeader(uint32_t requestId, uint8_t messageType) {
  return CW2Packet(requestId, messageType, 0);
}

uint32_t CW2Packet::Append(const void* data, size_t size) {
  // Checked before writing, so a refused payload leaves the packet unchanged; e.g. with 1530 bytes
  // written, appending 7 is refused while 6 fills the buffer.
  if (size > remaining()) return status::kInsufficientBuffer;
  if (size) writer_.raw(data, size);
  return status::kSuccess;
}

uint32_t CW2Packet::AppendU32(uint32_t value) {
  if (remaining() < 4) return status::kInsufficientBuffer;
  writer_.u32(value);
  return status::kSuccess;
}

void CW2Packet::SetFlags(uint8_t flags) { writer_.setU8(kCw2OffsetFlags, flags); }

// The size never exceeds 1536, so it always fits the 16-bit field.
void CW2Packet::SealLength() { SetLengthField(static_cast<uint16_t>(size())); }

void CW2Packet::SetLengthField(uint16_t value) { writer_.setU16(kCw2OffsetLength, value); }

bool CW2Packet::Patch(size_t offset, std::span<const uint8_t> bytes) {
  // Two comparisons keep offset + size from overflowing; e.g. offset 10 with 4 bytes in a 12-byte
  // packet gives 4 > 2, so false.
  if (offset > size() || bytes.size() > size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), writer_.buffer().begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

uint32_t CW2Packet::requestId() const { return ByteReader(bytes()).u32(kCw2OffsetRequestId); }
uint8_t CW2Packet::messageType() const { return ByteReader(bytes()).u8(kCw2OffsetMessageType); }
uint8_t CW2Packet::flags() const { return ByteReader(bytes()).u8(kCw2OffsetFlags); }
uint16_t CW2Packet::lengthField() const { return ByteReader(bytes()).u16(kCw2OffsetLength); }

}  // namespace cw
