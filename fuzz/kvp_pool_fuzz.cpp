// The Hyper-V KVP pool reader over arbitrary bytes: every record read stays inside its fixed
// fields, and the record count follows from the size alone.
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/posix/kvp_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto records = os::posix::ParseKvpPool(std::span(data, size));
  if (records.size() != size / (os::posix::kKvpKeySize + os::posix::kKvpValueSize)) __builtin_trap();
  for (const auto& [key, value] : records) {
    if (key.size() > os::posix::kKvpKeySize || value.size() > os::posix::kKvpValueSize) __builtin_trap();
  }
  return 0;
}
