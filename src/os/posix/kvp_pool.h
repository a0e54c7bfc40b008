#pragma once
// The Hyper-V KVP daemon's pool files: fixed records of a 512-byte key and a 2048-byte value,
// each NUL-padded (a full field carries no terminator).
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace os::posix {

inline constexpr size_t kKvpKeySize = 512;
inline constexpr size_t kKvpValueSize = 2048;

// The records of a pool, in file order; a partial record at the end is left out.
std::vector<std::pair<std::string, std::string>> ParseKvpPool(std::span<const uint8_t> pool);

}  // namespace os::posix
