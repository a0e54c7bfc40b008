// Any control data through the control-entry walker: it ends, and every entry lies inside it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/control_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> control(data, size);
  os::ControlEntries walk(control);
  size_t entries = 0;
  while (std::optional<os::ControlEntry> e = walk.Next()) {
    if (e->data.data() < data || e->data.data() + e->data.size() > data + size) __builtin_trap();
    if (++entries > size / os::kControlHeaderSize) __builtin_trap();  // every step advances
  }
  (void)os::FindControlU64(control, 0xFFFF, 0x300A);
  return 0;
}
