/*
 * Splits a Hyper-V KVP pool image into key and value strings, one pair per fixed-size record, in
 * file order.
 */
#include "os/posix/kvp_pool.h"

#include <cstring>

namespace os::posix {

namespace {
std::string Field(const uint8_t* at, size_t size) {
  const char* text = reinterpret_cast<const char*>(at);
  // The text ends at the first NUL, or at the field's end when the field is full.
  return std::string(text, strnlen(text, size));
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ParseKvpPool(std::span<const uint8_t> pool) {
  constexpr size_t kRecord = kKvpKeySize + kKvpValueSize;
  std::vector<std::pair<std::string, std::string>> records;
  // Stops once fewer than 2560 bytes remain, so a partial last record is left out and the
  // subtraction never wraps.
  for (size_t at = 0; pool.size() - at >= kRecord; at += kRecord) {
    records.emplace_back(Field(pool.data() + at, kKvpKeySize),
                         Field(pool.data() + at + kKvpKeySize, kKvpValueSize));
  }
  return records;
}

}  // namespace os::posix
