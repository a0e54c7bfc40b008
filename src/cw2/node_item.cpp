/*
 * Parses a node-item reply as its bytes arrive. Feed first fills the 16-byte header across as many
 * calls as it takes, then checks the node's status, the echoed selector and the size limit. It
 * then descrambles the data through a 4096-byte chunk, updating the CRC and passing each chunk to
 * the output. Finish judges the state once the connection ends.
 */
#include "cw2/node_item.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "cw2/refusal.h"

namespace cw {

namespace {
constexpr uint32_t kStatusClosed = 10054;
}

uint32_t NodeItemReply::Feed(std::span<const uint8_t> bytes, size_t& used) {
  used = 0;
  if (headerGot_ < kNodeItemHeaderSize) {
    size_t take = std::min(bytes.size(), kNodeItemHeaderSize - headerGot_);
    std::memcpy(header_ + headerGot_, bytes.data(), take);
    headerGot_ += take;
    used += take;
    // Header still incomplete: every byte given went into it, so `used` equals bytes.size().
    if (headerGot_ < kNodeItemHeaderSize) return 0;
    ByteReader r(header_, sizeof header_);
    if (uint32_t status = r.u32(0)) return status;
    if (r.u32(4) != selector_) return kStatusSelectorWrong;
    dataSize_ = r.u32(8);
    if (dataSize_ > maxSize_) return kStatusTooLarge;
    expectedCrc_ = r.u32(12);
  }
  while (used < bytes.size() && dataGot_ < dataSize_) {
    // Example: 10000 bytes offered with 6000 data bytes left are taken as 4096, then 1904, and the
    // remaining 4000 stay unused.
    size_t take = static_cast<size_t>(std::min<uint64_t>({bytes.size() - used, dataSize_ - dataGot_, sizeof chunk_}));
    std::memcpy(chunk_, bytes.data() + used, take);
    keystream_.Apply(chunk_, take);
    crc_.Update({chunk_, take});
    if (uint32_t status = out_.Data({chunk_, take})) return status;
    used += take;
    dataGot_ += take;
  }
  return 0;
}

uint32_t NodeItemReply::Finish() const {
  if (headerGot_ < kNodeItemHeaderSize) {
    uint32_t refusal = RefusalStatus({header_, headerGot_});
    return refusal ? refusal : kStatusClosed;
  }
  if (dataGot_ < dataSize_) return kStatusDataShort;
  return crc_.value() == expectedCrc_ ? 0 : kStatusChecksumWrong;
}

}  // namespace cw
