#pragma once
// Field access for the reply displays: a field is read only after the display has checked that
// the reply holds it; a missing field is remembered so the display can say how short the reply
// was instead of showing zeros that were never sent.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_io.h"

namespace cw {

class ReplyFields {
 public:
  explicit ReplyFields(std::span<const uint8_t> reply) : reader_(reply), size_(reply.size()) {}

  // True when the reply holds its first `end` bytes.
  bool Need(size_t end) {
    if (size_ >= end) return true;
    if (end > needed_) needed_ = end;
    return false;
  }
  bool Has(size_t end) const { return size_ >= end; }

  const ByteReader& r() const { return reader_; }
  size_t size() const { return size_; }
  // The length the display needed and did not get; 0 when nothing was missing.
  size_t needed() const { return needed_; }

 private:
  ByteReader reader_;
  size_t size_;
  size_t needed_ = 0;
};

}  // namespace cw
