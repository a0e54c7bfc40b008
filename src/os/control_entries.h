#pragma once
// The control entries (ancillary data) a message receive hands back, walked without the
// system's macros: a length below the entry header would never advance them, and a length past
// the control data would read beyond the buffer. Both 64-bit targets lay an entry out the same
// way: a size_t length, an int level, an int type, then the data at offset 16; entries follow
// each other at their length rounded up to a multiple of 8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace os {

inline constexpr size_t kControlHeaderSize = 16;

struct ControlEntry {
  int32_t level = 0;
  int32_t type = 0;
  std::span<const uint8_t> data;  // the entry's bytes after its header, within its length
};

// The entries of `control` (the control length the receive reported) in order; the walk stops at
// the first entry whose length is below the header or runs past the control data.
class ControlEntries {
 public:
  explicit ControlEntries(std::span<const uint8_t> control) : control_(control) {}
  // The entry at the walk's position, advancing past it; nothing when the walk has ended.
  std::optional<ControlEntry> Next();

 private:
  std::span<const uint8_t> control_;
  size_t offset_ = 0;
};

// The first 8 data bytes (little-endian) of the first entry of this level and type whose length
// covers them.
std::optional<uint64_t> FindControlU64(std::span<const uint8_t> control, int32_t level, int32_t type);

}  // namespace os
