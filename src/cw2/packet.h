#pragma once
// The CW2 request packet: an 8-byte little-endian header (request id, message type, flags,
// total length) followed by a command's payload, built in a fixed 1536-byte buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_io.h"

namespace cw {

inline constexpr uint16_t kCw2Port = 9909;
inline constexpr size_t kCw2HeaderSize = 8;
inline constexpr size_t kCw2PacketCapacity = 1536;

// Header byte 5.
inline constexpr uint8_t kCw2FlagsPlain = 0;
inline constexpr uint8_t kCw2FlagsAuthenticated = 2;

// Header offsets.
inline constexpr size_t kCw2OffsetRequestId = 0;
inline constexpr size_t kCw2OffsetMessageType = 4;
inline constexpr size_t kCw2OffsetFlags = 5;
inline constexpr size_t kCw2OffsetLength = 6;

class CW2Packet {
 public:
  // A header with length 8, as every transaction starts: the length field follows the packet's
  // size when SealLength runs just before sending.
  static CW2Packet ForTransaction(uint32_t requestId, uint8_t messageType);
  // The bare 8-byte header that broadcast and multicast commands send as it is: length field 0.
  static CW2Packet BareHeader(uint32_t requestId, uint8_t messageType);

  // Appends payload bytes behind what is there. A payload that would not fit the 1536-byte
  // buffer is refused whole with 122 (insufficient buffer) and the packet is left unchanged.
  uint32_t Append(const void* data, size_t size);
  uint32_t Append(std::span<const uint8_t> bytes) { return Append(bytes.data(), bytes.size()); }
  uint32_t AppendU32(uint32_t value);

  void SetFlags(uint8_t flags);
  // Writes the current size into the length field (what a transaction does before sending).
  void SealLength();
  // Writes any value into the length field (bare headers, and tests of peers' checks).
  void SetLengthField(uint16_t value);
  // Overwrites bytes already in the packet (digests placed after their data is final).
  // Returns false, changing nothing, when the range is not inside the packet.
  bool Patch(size_t offset, std::span<const uint8_t> bytes);

  uint32_t requestId() const;
  uint8_t messageType() const;
  uint8_t flags() const;
  uint16_t lengthField() const;

  const uint8_t* data() const { return writer_.buffer().data(); }
  size_t size() const { return writer_.size(); }
  std::span<const uint8_t> bytes() const { return {data(), size()}; }
  size_t remaining() const { return kCw2PacketCapacity - size(); }

 private:
  CW2Packet(uint32_t requestId, uint8_t messageType, uint16_t lengthField);
  ByteWriter writer_;
};

}  // namespace cw
