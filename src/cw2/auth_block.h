#pragma once
// The authentication block of state-changing CW2 requests: behind the 8-byte header (flags 2)
// come the sender's serial, the serial-number key id and a 16-byte digest keyed with the target's
// serial-number text (see keyring.h for what that digest is worth).
#include <cstddef>
#include <cstdint>
#include <span>

#include "cw2/packet.h"

namespace cw {

inline constexpr size_t kAuthBlockSize = 24;        // serial, key id, digest
inline constexpr size_t kAuthOffsetSerial = 8;
inline constexpr size_t kAuthOffsetKeyId = 12;
inline constexpr size_t kAuthOffsetDigest = 16;
inline constexpr size_t kAuthPayloadOffset = 32;    // where the message's own payload starts
inline constexpr size_t kRemoteScanRequestSize = 48;

// Turns a packet that holds only its header into an authenticated request: flags 2, the local
// serial, kSerialKeyId, the digest, then `payload`. The length field is set to the final size
// before the digest is taken over header bytes 0..7, so the digest covers the header as sent.
// `targetSerial` 0 keys the digest with the local serial's text. Returns 87 when the packet holds
// more than a header, 122 when the payload does not fit, or the digest's status.
uint32_t BuildAuthenticatedRequest(CW2Packet& packet, std::span<const uint8_t> payload, uint32_t targetSerial);

// The remote-scan request (48 bytes): flags 2, length 48, the local serial, 0x501, 2,
// 0x20220420, the remote receive time-out, 0, then the digest of bytes 0..31 at 32..47.
// `packet` must hold only its header (type 199).
uint32_t BuildRemoteScanRequest(CW2Packet& packet, uint32_t remoteTimeoutMs, uint32_t targetSerial);

}  // namespace cw
