// Any sequence of chunks, closes, errors and delays through the TCP reply assembly: nothing is
// written past the buffer, the count never exceeds it, and the deadline always holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_io.h"
#include "cw2/stream_assembly.h"

namespace {

// Stands in for the network: replies are read from the fuzz input in 3-byte steps from offset 2,
// after the capacity and wait bytes, and a simulated clock moves only by the delays reported.
class FuzzSource : public cw::StreamSource {
 public:
  explicit FuzzSource(cw::ByteReader in) : in_(in) {}
  // Each step holds a kind, a delay in 40 ms units and a count in 7-byte units. If the step's
  // delay exceeds waitMs or the input runs out, the whole wait is spent and 10060 is returned.
  // Example: step 10,3,4 with waitMs 200 takes 120 ms, and 10 % 5 == 0 means closed.
  uint32_t Receive(uint8_t* into, size_t room, size_t& received, uint32_t waitMs) override {
    received = 0;
    // The trap makes any request for a zero wait from AssembleStream a fuzz failure.
    if (waitMs == 0) __builtin_trap();
    if (!in_.has(at_, 3)) {
      now_ += waitMs;
      return 10060;
    }
    const uint8_t kind = in_.u8(at_);
    const uint32_t delay = in_.u8(at_ + 1) * 40u;
    const size_t bytes = in_.u8(at_ + 2) * 7u;
    at_ += 3;
    if (delay > waitMs) {
      now_ += waitMs;
      return 10060;
    }
    now_ += delay;
    if (kind % 7 == 0) return 10054;
    if (kind % 5 == 0) return 0;  // closed
    received = std::min(room, bytes);
    std::fill_n(into, received, kind);
    return 0;
  }
  uint32_t PendingError() override { return 0; }
  bool Stopped() override { return false; }
  uint64_t NowMs() override { return now_; }

 private:
  cw::ByteReader in_;
  size_t at_ = 2;
  uint64_t now_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  cw::ByteReader in(data, size);
  // Capacity runs from 1 to 766 bytes, and each chunk's wait from 0 to 5100 ms.
  const size_t capacity = in.u8(0) * 3u + 1;
  const uint32_t perChunk = in.u8(1) * 20u;
  std::vector<uint8_t> buffer(capacity);
  FuzzSource source(in);
  size_t received = 0;
  const uint32_t deadline = perChunk * cw::kRecordDeadlineFactor;
  const uint32_t st = cw::AssembleStream(source, {capacity, nullptr, perChunk, deadline}, buffer.data(), received);
  if (received > capacity) __builtin_trap();
  // A 10040 status must come with a completely filled buffer.
  if (st == 10040 && received != capacity) __builtin_trap();
  // The floor of 1 keeps the bound defined when perChunk, and so the deadline, is 0.
  if (source.NowMs() > std::max<uint32_t>(deadline, 1)) __builtin_trap();
  return 0;
}
