// Any bytes as a PTP datagram and as a record from the loopback channel: the host-order copy
// never reads past the datagram nor keeps anything after it, the acceptance never takes more than
// arrived, and one listener step in each mode handles whatever was taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ptp/ptp_capture.h"
#include "ptp/ptp_listener_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's length, so a read past it is a reported overflow.
  const std::vector<uint8_t> bytes(data, data + size);

  cw::PtpArrival arrival;
  const uint8_t from[4] = {10, 0, 0, 1};
  arrival.datagram.from = os::SocketAddress::IPv4(from, 319);
  arrival.datagram.kind = static_cast<os::ArrivalKind>(1 + (size % 3));
  arrival.localPort = size % 2 ? cw::kPtpEventPort : cw::kPtpGeneralPort;
  cw::PtpCaptureRecord record;
  cw::FillPtpCapture(arrival, bytes, record);
  const size_t kept = std::min(size, cw::kPtpMessageCapacity);
  if (record.packetLength() != kept) __builtin_trap();
  const auto message = record.message();
  if (!std::all_of(message.begin() + static_cast<std::ptrdiff_t>(kept), message.end(), [](uint8_t b) { return b == 0; })) {
    __builtin_trap();
  }

  const uint8_t loop[4] = {127, 0, 0, 1};
  cw::PtpCaptureRecord forwarded;
  const bool accepted = cw::AcceptForwardedRecord(bytes, os::SocketAddress::IPv4(loop, 321), 1, forwarded) ==
                        cw::ForwardVerdict::kAccepted;
  if (accepted && cw::kPtpRecordHeaderSize + forwarded.packetLength() > size) __builtin_trap();

  const cw::SystemTime now{2026, 12, 0, 13, 12, 0, 0, 0};
  for (cw::PtpListenerMode mode : {cw::PtpListenerMode::kDefault, cw::PtpListenerMode::kShowDupes,
                                   cw::PtpListenerMode::kShowSequence}) {
    cw::PtpListenerState state(mode);
    state.Step(record, now);
    if (accepted) state.Step(forwarded, now);
    if (state.Summary().Plain().empty()) __builtin_trap();
  }
  return 0;
}
