// Any node-item reply in any pieces: the output never gets more than the header's size or the
// limit, and success means every byte of the data came and its CRC matched.
#include <cstddef>
#include <cstdint>

#include "common/crc32.h"
#include "cw2/node_item.h"

namespace {

struct Output : cw::NodeItemOutput {
  uint64_t got = 0;
  cw::Crc32 crc;
  uint32_t Data(std::span<const uint8_t> d) override {
    got += d.size();
    crc.Update(d);
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t step = 1 + data[0] % 64;
  const uint64_t cap = data[1] < 128 ? cw::kNodeItemMaxSize : data[1] * 8u;
  data += 2;
  size -= 2;
  Output out;
  cw::NodeItemReply reply(out, 0x12345678, cw::kSettingsArchiveSelector, cap);
  uint32_t status = 0;
  for (size_t at = 0; at < size && status == 0 && !reply.complete(); at += step) {
    size_t used = 0;
    const size_t n = step < size - at ? step : size - at;
    status = reply.Feed({data + at, n}, used);
    if (used > n) __builtin_trap();
  }
  if (status == 0) status = reply.Finish();
  if (out.got > cap || out.got > reply.dataSize() || out.got > size) __builtin_trap();
  if (status == 0 && (out.got != reply.dataSize() || size < cw::kNodeItemHeaderSize)) __builtin_trap();
  if (status == 0 && out.crc.value() != (data[12] | data[13] << 8 | data[14] << 16 | uint32_t{data[15]} << 24))
    __builtin_trap();
  return 0;
}
