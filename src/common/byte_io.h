#pragma once
// Bounds-checked little-endian access to wire records. A read past the end never touches memory
// outside the span: it yields 0 (or an empty text) and marks the reader as failed, so a caller
// can read a whole record and check `ok()` once, or test `has(offset, width)` first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace cw {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, size_t size)
      : bytes_(static_cast<const uint8_t*>(data), size) {}

  size_t size() const { return bytes_.size(); }
  bool ok() const { return ok_; }
  bool has(size_t offset, size_t width) const {
    return offset <= bytes_.size() && width <= bytes_.size() - offset;
  }

  uint8_t u8(size_t offset) const { return static_cast<uint8_t>(le(offset, 1)); }
  uint16_t u16(size_t offset) const { return static_cast<uint16_t>(le(offset, 2)); }
  uint32_t u32(size_t offset) const { return static_cast<uint32_t>(le(offset, 4)); }
  uint64_t u64(size_t offset) const { return le(offset, 8); }
  int16_t i16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
  int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
  int64_t i64(size_t offset) const { return static_cast<int64_t>(u64(offset)); }
  uint16_t be16(size_t offset) const { return static_cast<uint16_t>(be(offset, 2)); }
  uint32_t be32(size_t offset) const { return static_cast<uint32_t>(be(offset, 4)); }
  uint64_t be48(size_t offset) const { return be(offset, 6); }
  uint64_t be64(size_t offset) const { return be(offset, 8); }

  // Text of a fixed-width field: up to the first NUL, the end of the field or the end of the
  // record, whichever comes first.
  std::string text(size_t offset, size_t width) const {
    if (offset >= bytes_.size()) {
      if (width) ok_ = false;
      return {};
    }
    size_t avail = bytes_.size() - offset;
    size_t n = width < avail ? width : avail;
    if (n < width) ok_ = false;
    const uint8_t* p = bytes_.data() + offset;
    const void* nul = std::memchr(p, 0, n);
    size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : n;
    return std::string(reinterpret_cast<const char*>(p), len);
  }

  std::span<const uint8_t> bytes(size_t offset, size_t width) const {
    if (!has(offset, width)) {
      ok_ = false;
      return {};
    }
    return bytes_.subspan(offset, width);
  }

 private:
  uint64_t le(size_t offset, size_t width) const {
    if (!has(offset, width)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
    return v;
  }
  uint64_t be(size_t offset, size_t width) const {
    if (!has(offset, width)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | bytes_[offset + i];
    return v;
  }

  std::span<const uint8_t> bytes_;
  mutable bool ok_ = true;
};

// Builds a record in a growing buffer or patches fixed offsets; little-endian unless named.
class ByteWriter {
 public:
  explicit ByteWriter(size_t initialSize = 0) : buf_(initialSize, 0) {}

  std::vector<uint8_t>& buffer() { return buf_; }
  const std::vector<uint8_t>& buffer() const { return buf_; }
  size_t size() const { return buf_.size(); }

  ByteWriter& u8(uint8_t v) { return put(v, 1); }
  ByteWriter& u16(uint16_t v) { return put(v, 2); }
  ByteWriter& u32(uint32_t v) { return put(v, 4); }
  ByteWriter& u64(uint64_t v) { return put(v, 8); }
  ByteWriter& be16(uint16_t v) { return putBe(v, 2); }
  ByteWriter& be32(uint32_t v) { return putBe(v, 4); }
  ByteWriter& be48(uint64_t v) { return putBe(v, 6); }
  ByteWriter& be64(uint64_t v) { return putBe(v, 8); }
  ByteWriter& raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
    return *this;
  }
  ByteWriter& zeros(size_t n) {
    buf_.insert(buf_.end(), n, 0);
    return *this;
  }
  // Text into a fixed-width field, cut to width-1 and NUL-padded.
  ByteWriter& text(const std::string& s, size_t width) {
    size_t n = width ? (s.size() < width - 1 ? s.size() : width - 1) : 0;
    raw(s.data(), n);
    return zeros(width - n);
  }

  // Patch a value at a fixed offset, growing the buffer with zeros when needed.
  void setU8(size_t offset, uint8_t v) { setLe(offset, v, 1); }
  void setU16(size_t offset, uint16_t v) { setLe(offset, v, 2); }
  void setU32(size_t offset, uint32_t v) { setLe(offset, v, 4); }
  void setU64(size_t offset, uint64_t v) { setLe(offset, v, 8); }

 private:
  ByteWriter& put(uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  ByteWriter& putBe(uint64_t v, size_t width) {
    for (size_t i = width; i-- > 0;) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  void setLe(size_t offset, uint64_t v, size_t width) {
    if (buf_.size() < offset + width) buf_.resize(offset + width, 0);
    for (size_t i = 0; i < width; ++i) buf_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  std::vector<uint8_t> buf_;
};

}  // namespace cw
