#pragma once
// A record that its writer may be rewriting while it is read has no lock to take: copy it until
// two consecutive copies agree, so no field is half old and half new.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace cw {

// `copy(buffer)` fills the buffer with one copy of the record (out.size() bytes). Copies until
// two in a row agree, at most `attempts` copies; `out` holds the last copy either way. True when
// two agreed.
template <typename CopyFn>
bool CopyUntilStable(CopyFn copy, std::span<uint8_t> out, int attempts = 100) {
  std::vector<uint8_t> again(out.size());
  copy(out.data());
  for (int i = 1; i < attempts; ++i) {
    copy(again.data());
    if (std::memcmp(again.data(), out.data(), out.size()) == 0) return true;
    std::memcpy(out.data(), again.data(), out.size());
  }
  return false;
}

}  // namespace cw
