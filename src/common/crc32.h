#pragma once
// The CRC-32 of IEEE 802.3 and the zip format (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement), fed in pieces as data streams past.
#include <cstddef>
#include <cstdint>
#include <span>

namespace cw {

class Crc32 {
 public:
  void Update(std::span<const uint8_t> data);
  uint32_t value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

inline uint32_t Crc32Of(std::span<const uint8_t> data) {
  Crc32 crc;
  crc.Update(data);
  return crc.value();
}

}  // namespace cw
