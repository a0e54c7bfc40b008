// Any reply, cut into any pieces, through the history split: the sink sees whole segments of
// the stored types only, each exactly as long as its header said, never more bytes than came,
// and a reply that ends inside a segment is never success.
#include <cstddef>
#include <cstdint>

#include "cw2/history_stream.h"

namespace {

struct Checker : cw::HistorySegmentSink {
  bool open = false;
  uint64_t expected = 0, got = 0, total = 0;
  uint32_t Begin(uint32_t type, uint64_t size) override {
    if (open || (type != 1 && type != 4 && type != 8)) __builtin_trap();
    open = true;
    expected = size;
    got = 0;
    return 0;
  }
  uint32_t Data(std::span<const uint8_t> d) override {
    if (!open || d.empty()) __builtin_trap();
    got += d.size();
    total += d.size();
    if (got > expected) __builtin_trap();
    return 0;
  }
  uint32_t End() override {
    if (!open || got != expected) __builtin_trap();
    open = false;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t step = 1 + data[0] % 64;  // the piece size the transport delivers
  const uint64_t cap = data[1] < 128 ? cw::kHistoryMaxBytes : data[1] * 4u;
  data += 2;
  size -= 2;
  Checker sink;
  cw::HistoryStream stream(sink, cap);
  uint32_t status = 0;
  for (size_t at = 0; at < size && status == 0; at += step)
    status = stream.Write(data + at, step < size - at ? step : size - at);
  if (status == 0) status = stream.Finish();
  if (sink.total > size || stream.received() > cap) __builtin_trap();
  if (status == 0 && sink.open) __builtin_trap();
  if (status == 0 && stream.fault() != cw::HistoryFault::None) __builtin_trap();
  return 0;
}
