/*
 * Walks a receive's control bytes entry by entry, reading each header field little-endian by hand.
 * Next keeps its place in offset_, and FindControlU64 starts a fresh walk on each call.
 */
#include "os/control_entries.h"


namespace os {
namespace {

// Little-endian, as both targets store the entry header.
uint64_t Le(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
  return v;
}

}  // namespace

std::optional<ControlEntry> ControlEntries::Next() {
  if (offset_ > control_.size() || control_.size() - offset_ < kControlHeaderSize) return std::nullopt;
  const uint64_t length = Le(control_, offset_, 8);
  // Moving offset_ to the end makes every later Next call return nothing too, not just this one.
  if (length < kControlHeaderSize || length > control_.size() - offset_) {
    offset_ = control_.size();
    return std::nullopt;
  }
  ControlEntry e;
  e.level = static_cast<int32_t>(Le(control_, offset_ + 8, 4));
  e.type = static_cast<int32_t>(Le(control_, offset_ + 12, 4));
  e.data = control_.subspan(offset_ + kControlHeaderSize, static_cast<size_t>(length) - kControlHeaderSize);
  // Rounds up to a multiple of 8; for example, length 20 steps 24. A step that reaches the
  // remaining bytes parks offset_ at the end, never past it.
  const uint64_t step = (length + 7) & ~uint64_t{7};
  offset_ = step >= control_.size() - offset_ ? control_.size() : offset_ + static_cast<size_t>(step);
  return e;
}

std::optional<uint64_t> FindControlU64(std::span<const uint8_t> control, int32_t level, int32_t type) {
  ControlEntries entries(control);
  while (std::optional<ControlEntry> e = entries.Next()) {
    if (e->level == level && e->type == type && e->data.size() >= 8) {
      return Le(e->data, 0, 8);
    }
  }
  return std::nullopt;
}

}  // namespace os
