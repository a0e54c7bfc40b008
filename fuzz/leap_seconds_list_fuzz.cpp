// Any text through the leap-seconds list reader, at a "now" taken from the input; an accepted
// list must describe a leap second in force that is not in the future, and a later next one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/leap_seconds_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t now = 1767225600;  // 2026-01-01
  if (size >= 4) now += static_cast<int64_t>(data[0] | data[1] << 8 | data[2] << 16) * 97;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cw::LeapSecondsInfo info;
  cw::LeapListVerdict verdict = cw::ParseLeapSecondsList(text, now, info);
  if (verdict == cw::LeapListVerdict::Valid || verdict == cw::LeapListVerdict::Expired) {
    if (info.currentLeapTime > now || info.currentOffset == 0) __builtin_trap();
    if (info.nextLeapTime != 0 && info.nextLeapTime <= now) __builtin_trap();
    if (cw::LeapListSummary(info).empty()) __builtin_trap();
  }
  return 0;
}
