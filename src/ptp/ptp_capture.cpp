/*
 * Builds fixed-size capture records: a record header holding a mark, process id, receive time,
 * sender and local addresses, flags and packet length, followed by the PTP message with its
 * multi-octet fields turned from big-endian into little-endian ("host order"). HostOrderCopy knows
 * how many bytes were copied, so a field cut off by a short datagram is cleared rather than
 * converted. PtpReceiveTime picks the best arrival time from a timestamp, and
 * AcceptForwardedRecord vets records other processes send over loopback.
 */
#include "ptp/ptp_capture.h"

#include <algorithm>
#include <cstring>

namespace cw {

namespace {

constexpr size_t kTimestampOffset = 34;
constexpr size_t kTimestampSize = 10;
constexpr size_t kTlvOffset = 48;
constexpr size_t kTlvValueOffset = 52;
constexpr size_t kDisplayDataOffset = 60;
constexpr uint16_t kManagementTlv = 1;
constexpr uint16_t kManagementErrorStatusTlv = 2;

void PutLe(uint8_t* p, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads big-endian; for example, bytes 01 02 give 0x0102, which PutLe then writes back as 02 01.
uint64_t GetBe(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// The copy being converted: `copied` bytes of the datagram at the front of `out`.
class HostOrderCopy {
 public:
  HostOrderCopy(std::span<uint8_t> out, size_t copied) : out_(out), copied_(copied) {}

  // Written so that no addition can overflow. For example, with copied 40, offset 34 and width 10,
  // only 6 bytes remain, so the field is not whole.
  bool Whole(size_t at, size_t width) const { return at <= copied_ && width <= copied_ - at; }
  // The part of a field inside the copy is cleared: half a field converts to nothing sensible.
  void Clear(size_t at, size_t width) {
    if (at >= copied_) return;
    std::fill(out_.begin() + static_cast<std::ptrdiff_t>(at),
              out_.begin() + static_cast<std::ptrdiff_t>(std::min(copied_, at + width)), uint8_t{0});
  }
  // Clears from at to the end of the copy; for example, with copied 64 and at 60, four bytes are
  // cleared.
  void ClearFrom(size_t at) { Clear(at, copied_ > at ? copied_ - at : 0); }
  // A big-endian field to host order; `cap` limits the value (lengthField).
  void Convert(size_t at, size_t width, uint64_t cap = ~0ull) {
    // A value above cap is stored as cap, so a later length cannot reach past what the cap allows.
    if (!Whole(at, width)) return Clear(at, width);
    PutLe(out_.data() + at, std::min(GetBe(out_.data() + at, width), cap), width);
  }
  // Reads back a field that Convert has already put in little-endian order.
  uint64_t HostValue(size_t at, size_t width) const {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(out_[at + i]) << (8 * i);
    return v;
  }
  // The 48-bit seconds and the nanoseconds: u32 low part at 34, u16 high part at 38, u32 at 40.
  void Timestamp() {
    // For example, seconds 0x000100000002 are written as 2 in the u32 at 34 and 1 in the u16 at
    // 38.
    if (!Whole(kTimestampOffset, kTimestampSize)) return Clear(kTimestampOffset, kTimestampSize);
    uint8_t* p = out_.data() + kTimestampOffset;
    const uint64_t seconds = GetBe(p, 6);
    const uint64_t nanoseconds = GetBe(p + 6, 4);
    PutLe(p, seconds & 0xFFFFFFFF, 4);
    PutLe(p + 4, seconds >> 32, 2);
    PutLe(p + 6, nanoseconds, 4);
  }
  void Management() {
    Convert(42, 2);  // targetPortIdentity.portNumber
    if (Whole(46, 1)) out_[46] &= 0x0F;  // the action only, not the reserved nibble
    Convert(kTlvOffset, 2);
    Convert(50, 2, kPtpManagementLengthCap);
    // Without a whole TLV type and length, everything from the TLV onward is cleared.
    if (!Whole(kTlvOffset, 4)) return ClearFrom(kTlvOffset);
    const uint64_t type = HostValue(kTlvOffset, 2);
    const uint64_t length = HostValue(50, 2);
    if (type == kManagementTlv) {
      Convert(52, 2);  // managementId; the data from 54 stays as sent
    } else if (type == kManagementErrorStatusTlv) {
      Convert(52, 2);  // managementErrorId
      Convert(54, 2);  // managementId
      // The reserved octets stay; displayData only when the TLV is long enough to hold it.
      if (length <= 8) ClearFrom(kDisplayDataOffset);
    }
    // For example, length 6 clears from 58. A length reaching past the copy clears nothing.
    ClearFrom(kTlvValueOffset + length);  // nothing past the TLV's own length
  }

 private:
  std::span<uint8_t> out_;
  size_t copied_;
};

// For these message types octet 19 is cleared as well; octets 16 to 18 are cleared for every type.
bool ClearsOctet19(uint8_t type) {
  switch (type) {
    case kPtpSync: case kPtpDelayReq: case kPtpPdelayReq: case kPtpPdelayResp: case kPtpFollowUp:
    case kPtpDelayResp: case kPtpPdelayRespFollowUp: case kPtpAnnounce:
      return true;
    default:
      return false;
  }
}

// Accepts IPv4 127.x.x.x, its IPv4-mapped IPv6 form, and exactly ::1.
bool OnLoopback(const os::SocketAddress& a) {
  if (a.isIPv4()) return a.ipv4()[0] == 127;
  if (a.isIPv4Mapped()) return a.ipv6()[12] == 127;
  if (a.isIPv6()) {
    const auto v6 = a.ipv6();
    return std::all_of(v6.begin(), v6.begin() + 15, [](uint8_t b) { return b == 0; }) && v6[15] == 1;
  }
  return false;
}

}  // namespace

uint32_t PtpCaptureRecord::U32(size_t at) const {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

void PtpCaptureRecord::Put16(size_t at, uint16_t v) { PutLe(bytes.data() + at, v, 2); }
void PtpCaptureRecord::Put32(size_t at, uint32_t v) { PutLe(bytes.data() + at, v, 4); }

// The 64-bit time is stored as two little-endian halves at offsets 8 and 12.
uint64_t PtpCaptureRecord::receiveTime() const { return U32(8) | static_cast<uint64_t>(U32(12)) << 32; }
void PtpCaptureRecord::setReceiveTime(uint64_t v) { PutLe(bytes.data() + 8, v, 8); }

os::SocketAddress PtpCaptureRecord::sender() const {
  return os::SocketAddress::FromWire(std::span<const uint8_t>(bytes.data() + 16, os::kSocketAddressSize));
}
void PtpCaptureRecord::setSender(const os::SocketAddress& a) {
  std::copy(a.bytes.begin(), a.bytes.end(), bytes.begin() + 16);
}
os::SocketAddress PtpCaptureRecord::local() const {
  return os::SocketAddress::FromWire(std::span<const uint8_t>(bytes.data() + 48, os::kSocketAddressSize));
}
void PtpCaptureRecord::setLocal(const os::SocketAddress& a) {
  std::copy(a.bytes.begin(), a.bytes.end(), bytes.begin() + 48);
}

std::array<uint8_t, 8> PtpCaptureRecord::sourceClockIdentity() const {
  std::array<uint8_t, 8> id{};
  std::copy_n(bytes.begin() + kPtpRecordHeaderSize + 20, 8, id.begin());
  return id;
}

// The stored packet length is capped at kPtpMessageCapacity, so a forwarded header cannot stretch
// the size.
size_t PtpCaptureRecord::wireSize() const {
  return kPtpRecordHeaderSize + std::min<size_t>(packetLength(), kPtpMessageCapacity);
}

// out is zeroed first, so bytes past the copy read as zero. A datagram longer than out is cut to
// out's size, and the return value is the number of bytes copied.
size_t ConvertPtpToHostOrder(std::span<const uint8_t> datagram, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  const size_t copied = std::min(datagram.size(), out.size());
  std::copy_n(datagram.begin(), copied, out.begin());
  if (copied == 0) return 0;
  HostOrderCopy copy(out, copied);
  // The low nibble of the first octet is the message type that selects the conversions below.
  const uint8_t type = out[0] & 0x0F;
  copy.Convert(2, 2);   // messageLength
  copy.Convert(8, 8);   // correctionField
  copy.Clear(16, 3);    // messageTypeSpecific
  if (ClearsOctet19(type)) copy.Clear(19, 1);
  copy.Convert(28, 2);  // sourcePortIdentity.portNumber
  copy.Convert(30, 2);  // sequenceId
  switch (type) {
    case kPtpSync: case kPtpDelayReq: case kPtpPdelayReq: case kPtpFollowUp:
      copy.Timestamp();
      break;
    case kPtpDelayResp: case kPtpPdelayResp: case kPtpPdelayRespFollowUp:
      copy.Timestamp();
      copy.Convert(52, 2);  // requestingPortIdentity.portNumber
      break;
    case kPtpAnnounce:
      copy.Timestamp();
      copy.Convert(44, 2);  // currentUtcOffset
      copy.Convert(50, 2);  // grandmasterClockQuality.offsetScaledLogVariance
      copy.Convert(61, 2);  // stepsRemoved
      break;
    case kPtpManagement:
      copy.Management();
      break;
    default:
      break;  // Signaling and the rest: the common header only
  }
  return copied;
}

void FillPtpCapture(const PtpArrival& arrival, std::span<const uint8_t> datagram, PtpCaptureRecord& out) {
  out.bytes.fill(0);
  out.setMark(kPtpRecordMark);
  out.setProcessId(arrival.processId);
  out.setReceiveTime(arrival.receiveTime);
  out.setSender(arrival.datagram.from);
  out.setInterfaceIndex(arrival.datagram.interfaceIndex);
  os::SocketAddress local = arrival.datagram.destination;
  // Without a known destination address, only the family, taken from the sender, and the local
  // port are stored.
  if (local.empty()) local.setFamily(arrival.datagram.from.isIPv4() ? os::kFamilyIPv4 : os::kFamilyIPv6);
  local.setPort(arrival.localPort);
  out.setLocal(local);
  out.setFlags(static_cast<uint8_t>(static_cast<uint8_t>(arrival.datagram.kind) & kPtpArrivalMask) |
               (arrival.localPort == kPtpEventPort ? kPtpFlagEventPort : 0));
  // The length is capped at kPtpMessageCapacity before it is stored as 16 bits and converted.
  const size_t length = std::min(datagram.size(), kPtpMessageCapacity);
  out.setPacketLength(static_cast<uint16_t>(length));
  ConvertPtpToHostOrder(datagram.first(length), out.messageArea());
}

// Returns the arrival time in the units of now, falling back to now for a zero, future or unknown
// stamp or a zero frequency. A counter stamp is turned into elapsed 100-ns units, with a negative
// callCost ignored, and subtracted from now. For example, 4,500,000 ticks at 3,000,000 per second
// give 10,000,000 + 5,000,000 = 15,000,000. Splitting whole seconds from the remainder keeps ticks
// times ten million from overflowing.
uint64_t PtpReceiveTime(uint64_t now, uint64_t counterNow, const os::ReceiveTimestamp& stamp,
                        uint64_t counterFrequency, int64_t callCost) {
  using Kind = os::ReceiveTimestamp::Kind;
  if (stamp.value == 0) return now;
  if (stamp.kind == Kind::FileTime) return stamp.value <= now ? stamp.value : now;
  if (stamp.kind != Kind::Counter || stamp.value > counterNow || counterFrequency == 0) return now;
  uint64_t ticks = counterNow - stamp.value + static_cast<uint64_t>(std::max<int64_t>(callCost, 0));
  constexpr uint64_t kHnsPerSecond = 10000000;
  const uint64_t back = counterFrequency == kHnsPerSecond
                            ? ticks
                            : ticks / counterFrequency * kHnsPerSecond +
                                  ticks % counterFrequency * kHnsPerSecond / counterFrequency;
  return back <= now ? now - back : now;
}

// The size checks come first, then the header is copied and checked in order, and the first
// failing check decides the verdict. A rejected record is zeroed again, so no partial header
// remains. An accepted one gets its message copied and the forwarded flag added.
ForwardVerdict AcceptForwardedRecord(std::span<const uint8_t> received, const os::SocketAddress& sender,
                                     uint32_t ownProcessId, PtpCaptureRecord& out) {
  out.bytes.fill(0);
  if (received.size() < kPtpRecordHeaderSize + kPtpHeaderSize) return ForwardVerdict::kShort;
  if (received.size() > kPtpRecordSize) return ForwardVerdict::kTooLong;
  std::copy_n(received.begin(), kPtpRecordHeaderSize, out.bytes.begin());
  ForwardVerdict verdict = ForwardVerdict::kAccepted;
  const size_t length = out.packetLength();
  if (out.mark() != kPtpRecordMark) {
    verdict = ForwardVerdict::kNotARecord;
  } else if (out.arrival() != kPtpArrivalUnicast) {
    verdict = ForwardVerdict::kNotUnicast;
  } else if (out.processId() == ownProcessId) {
    verdict = ForwardVerdict::kOwnRecord;
  } else if (length < kPtpHeaderSize) {
    verdict = ForwardVerdict::kShort;
  } else if (length > kPtpMessageCapacity || kPtpRecordHeaderSize + length > received.size()) {
    verdict = ForwardVerdict::kLengthBeyondData;
  } else if (!OnLoopback(sender)) {
    verdict = ForwardVerdict::kNotLoopback;
  }
  if (verdict != ForwardVerdict::kAccepted) {
    out.bytes.fill(0);
    return verdict;
  }
  std::copy_n(received.begin() + kPtpRecordHeaderSize, length, out.bytes.begin() + kPtpRecordHeaderSize);
  out.setFlags(out.flags() | kPtpFlagForwarded);
  return verdict;
}

}  // namespace cw
