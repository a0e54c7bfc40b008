#pragma once
// One captured PTP packet: the 2128-byte record a listener keeps for every datagram it hears and
// sends to the other listeners of this machine over the loopback channel (so its layout is a
// wire format between listener processes; multi-octet fields little-endian):
//
//   0 u16 mark 1283 | 2 zero | 4 u32 receiving process | 8 u64 receive time (file time, UTC)
//   16 sender's socket address (28) | 44 u32 receiving interface | 48 local socket address (28:
//   family, port in network order, address) | 76 u8 flags | 77 zero | 78 u16 packet length |
//   80 the PTP message (2048), multi-octet fields in host order, zero past the datagram.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/socket.h"
#include "os/socket_address.h"

namespace cw {

inline constexpr size_t kPtpRecordSize = 2128;
inline constexpr size_t kPtpRecordHeaderSize = 80;
inline constexpr size_t kPtpMessageCapacity = 2048;
inline constexpr size_t kPtpHeaderSize = 34;  // the PTP common header
inline constexpr uint16_t kPtpRecordMark = 1283;
inline constexpr uint16_t kPtpEventPort = 319;
inline constexpr uint16_t kPtpGeneralPort = 320;

// Flags byte: how the packet arrived (bits 0-1), the port it arrived on, forwarded or not.
inline constexpr uint8_t kPtpArrivalMask = 0x03;
inline constexpr uint8_t kPtpArrivalUnicast = 1;
inline constexpr uint8_t kPtpArrivalBroadcast = 2;
inline constexpr uint8_t kPtpArrivalMulticast = 3;
inline constexpr uint8_t kPtpFlagEventPort = 0x20;
inline constexpr uint8_t kPtpFlagForwarded = 0x80;

// The PTP message types the listener tells apart (low nibble of octet 0).
enum PtpMessageType : uint8_t {
  kPtpSync = 0x0,
  kPtpDelayReq = 0x1,
  kPtpPdelayReq = 0x2,
  kPtpPdelayResp = 0x3,
  kPtpFollowUp = 0x8,
  kPtpDelayResp = 0x9,
  kPtpPdelayRespFollowUp = 0xA,
  kPtpAnnounce = 0xB,
  kPtpSignaling = 0xC,
  kPtpManagement = 0xD,
};

// The largest lengthField a Management TLV keeps in the host-order copy.
inline constexpr uint16_t kPtpManagementLengthCap = 1987;

class PtpCaptureRecord {
 public:
  std::array<uint8_t, kPtpRecordSize> bytes{};

  uint16_t mark() const { return U16(0); }
  uint32_t processId() const { return U32(4); }
  uint64_t receiveTime() const;
  os::SocketAddress sender() const;
  uint32_t interfaceIndex() const { return U32(44); }
  os::SocketAddress local() const;
  uint8_t flags() const { return bytes[76]; }
  uint8_t arrival() const { return flags() & kPtpArrivalMask; }
  bool forwarded() const { return flags() & kPtpFlagForwarded; }
  bool eventPort() const { return flags() & kPtpFlagEventPort; }
  uint16_t packetLength() const { return U16(78); }
  // The host-order message area (2048 bytes) and its fields the listener reads.
  std::span<const uint8_t> message() const { return {bytes.data() + kPtpRecordHeaderSize, kPtpMessageCapacity}; }
  std::span<const uint8_t, kPtpHeaderSize> header() const {
    return std::span<const uint8_t, kPtpHeaderSize>(bytes.data() + kPtpRecordHeaderSize, kPtpHeaderSize);
  }
  uint8_t messageType() const { return bytes[80] & 0x0F; }
  uint8_t domain() const { return bytes[80 + 4]; }
  uint16_t sequenceId() const { return U16(80 + 30); }
  // sourcePortIdentity: clock identity at message octet 20, port number (host order) at 28.
  std::array<uint8_t, 8> sourceClockIdentity() const;
  uint16_t sourcePort() const { return U16(80 + 28); }

  void setMark(uint16_t v) { Put16(0, v); }
  void setProcessId(uint32_t v) { Put32(4, v); }
  void setReceiveTime(uint64_t v);
  void setSender(const os::SocketAddress& a);
  void setInterfaceIndex(uint32_t v) { Put32(44, v); }
  void setLocal(const os::SocketAddress& a);
  void setFlags(uint8_t v) { bytes[76] = v; }
  void setPacketLength(uint16_t v) { Put16(78, v); }
  std::span<uint8_t> messageArea() { return {bytes.data() + kPtpRecordHeaderSize, kPtpMessageCapacity}; }

  // The bytes that travel over the loopback channel: the header and the packet's own length.
  size_t wireSize() const;

 private:
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  uint32_t U32(size_t at) const;
  void Put16(size_t at, uint16_t v);
  void Put32(size_t at, uint32_t v);
};

// The host-order copy of a PTP datagram into `out` (which is cleared first): at most
// out.size() bytes, never past the datagram, and each converted field only when it lies wholly
// inside what was copied (a field cut short by the datagram's end stays zero). Returns the bytes
// copied.
size_t ConvertPtpToHostOrder(std::span<const uint8_t> datagram, std::span<uint8_t> out);

// The record of one datagram as a PTP socket received it.
struct PtpArrival {
  os::ReceivedDatagram datagram;  // sender, destination, interface, kind
  uint16_t localPort = 0;         // 319 or 320
  uint32_t processId = 0;
  uint64_t receiveTime = 0;       // file time
};
void FillPtpCapture(const PtpArrival& arrival, std::span<const uint8_t> datagram, PtpCaptureRecord& out);

// The receive time to keep: the system's receive time-stamp when it is usable (non-zero and not
// after the moment the receive returned), else `now`. A file-time stamp is taken as it is; a
// counter stamp moves `now` back by the counter ticks since it plus the counter call cost, in
// 100-ns units at `counterFrequency` (`counterNow` is the counter read with `now`).
uint64_t PtpReceiveTime(uint64_t now, uint64_t counterNow, const os::ReceiveTimestamp& stamp,
                        uint64_t counterFrequency, int64_t callCost);

// Why a record from the loopback channel was not taken (kAccepted when it was).
enum class ForwardVerdict {
  kAccepted,
  kShort,             // fewer bytes than a record header and a PTP header
  kTooLong,           // more than a whole record
  kNotARecord,        // wrong mark
  kNotUnicast,        // only unicast packets are shared
  kOwnRecord,         // this process sent it
  kLengthBeyondData,  // the packet length is over 2048 or runs past the bytes received
  kNotLoopback,       // the sender is not on this machine's loopback network
};
// Judges `received` (the datagram from the loopback socket, from `sender`) for this process; an
// accepted record is in `out` (zero past its packet length), marked forwarded.
ForwardVerdict AcceptForwardedRecord(std::span<const uint8_t> received, const os::SocketAddress& sender,
                                     uint32_t ownProcessId, PtpCaptureRecord& out);

}  // namespace cw
