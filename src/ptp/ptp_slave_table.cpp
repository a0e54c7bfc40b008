#include "ptp/ptp_slave_table.h"

#include "common/byte_io.h"
#include "common/win_status.h"
#include "cw2/refusal.h"

namespace cw {
namespace {

constexpr size_t kHeaderSize = 20;
constexpr size_t kEntrySize = 48;

PtpSubscriber ReadSubscriber(const ByteReader& r, size_t e) {
  PtpSubscriber s;
  for (size_t i = 0; i < s.identity.clockIdentity.size(); ++i) s.identity.clockIdentity[i] = r.u8(e + i);
  s.identity.portNumber = r.u16(e + 8);
  s.address = os::SocketAddress::FromWire(r.bytes(e + 10, os::kSocketAddressSize));
  s.announceSecondsLeft = r.u16(e + 38);
  s.syncSecondsLeft = r.u16(e + 40);
  s.delaySecondsLeft = r.u16(e + 42);
  s.announceLogInterval = static_cast<int8_t>(r.u8(e + 44));
  s.syncLogInterval = static_cast<int8_t>(r.u8(e + 45));
  s.delayLogInterval = static_cast<int8_t>(r.u8(e + 46));
  s.delayMessageType = r.u8(e + 47);
  return s;
}

}  // namespace

uint32_t ReadPtpSlaveTable(std::span<const uint8_t> bytes, PtpSlaveTable& out) {
  out = PtpSlaveTable{};
  if (bytes.size() == 4) {
    // A refusal; a word of 0 or 87 means the service does not offer this table.
    const uint32_t refusal = RefusalStatus(bytes);
    return refusal == 0 || refusal == status::kInvalidParameter ? status::kNotSupported : refusal;
  }
  const ByteReader r(bytes);
  if (bytes.size() < kHeaderSize) return status::kNotSupported;
  const uint32_t count = r.u32(8);
  // Every counted entry must have arrived: nothing is read from bytes the service did not send.
  if (count > kPtpSlaveTableMaxEntries || bytes.size() < kHeaderSize + kEntrySize * count) {
    return status::kNotSupported;
  }
  out.portState = r.u8(16);
  out.domain = r.u8(17);
  out.flags = r.u8(18);
  out.subscribers.reserve(count);
  for (size_t i = 0; i < count; ++i) out.subscribers.push_back(ReadSubscriber(r, kHeaderSize + i * kEntrySize));
  return 0;
}

}  // namespace cw
