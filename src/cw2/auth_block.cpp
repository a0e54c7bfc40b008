/*
 * Builds the two authenticated CW2 request forms in a packet that holds only its header. Both set
 * the authenticated flag, append the local serial and their fields, reserve the digest's place
 * with zeros and seal the length. Only then is a digest over a leading prefix patched into the
 * reserved space, so the digest sees the final length.
 */
#include "cw2/auth_block.h"

#include "common/win_status.h"
#include "cw2/keyring.h"
#include "cw2/machine_serial.h"

namespace cw {

namespace {

constexpr uint32_t kRemoteScanVersionWord = 0x00000501;
constexpr uint32_t kRemoteScanKind = 2;
constexpr uint32_t kRemoteScanStamp = 0x20220420;

// Digest of the first `covered` bytes, placed at `at`.
uint32_t PlaceDigest(CW2Packet& packet, size_t covered, size_t at, uint32_t targetSerial) {
  uint8_t digest[kDigestSize];
  // A target serial of 0 falls through to the serial-number key, i.e. the local serial's text.
  uint32_t st = ComputeDigest(kSerialKeyId, packet.data(), covered, digest, targetSerial);
  // A failed digest returns its own status and leaves the zero placeholder. Only a failed patch
  // becomes kInternalError.
  if (st == 0 && !packet.Patch(at, digest)) st = status::kInternalError;
  return st;
}

}  // namespace

uint32_t BuildAuthenticatedRequest(CW2Packet& packet, std::span<const uint8_t> payload, uint32_t targetSerial) {
  if (packet.size() != kCw2HeaderSize) return status::kInvalidParameter;
  // The payload must fit in the space left after the 24-byte block.
  if (payload.size() > packet.remaining() - kAuthBlockSize) return status::kInsufficientBuffer;
  packet.SetFlags(kCw2FlagsAuthenticated);
  const uint8_t noDigest[kDigestSize] = {};
  packet.AppendU32(MachineSerial());
  packet.AppendU32(kSerialKeyId);
  // These zeros hold the digest's place, so the payload starts at offset 32.
  packet.Append(noDigest, sizeof noDigest);
  packet.Append(payload);
  packet.SealLength();
  // The digest covers only the 8 header bytes, which already hold the sealed length, and is
  // written at offset 16.
  return PlaceDigest(packet, kCw2HeaderSize, kAuthOffsetDigest, targetSerial);
}

uint32_t BuildRemoteScanRequest(CW2Packet& packet, uint32_t remoteTimeoutMs, uint32_t targetSerial) {
  if (packet.size() != kCw2HeaderSize) return status::kInvalidParameter;
  packet.SetFlags(kCw2FlagsAuthenticated);
  packet.AppendU32(MachineSerial());
  packet.AppendU32(kRemoteScanVersionWord);
  packet.AppendU32(kRemoteScanKind);
  packet.AppendU32(kRemoteScanStamp);
  packet.AppendU32(remoteTimeoutMs);
  packet.AppendU32(0);
  const uint8_t noDigest[kDigestSize] = {};
  packet.Append(noDigest, sizeof noDigest);
  packet.SealLength();
  // The 8-byte header plus six 4-byte words ends at 32. The 16-byte digest then brings the request
  // to 48, matching kRemoteScanRequestSize.
  return PlaceDigest(packet, kAuthPayloadOffset, kAuthPayloadOffset, targetSerial);
}

}  // namespace cw
