// Any reply bytes through the extended statistics check, decoder and report.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/extended_statistics_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> reply(data, size);
  uint32_t shown = 0;
  if (!cw::IsExtendedStatsRecord(reply, shown) && shown > size) __builtin_trap();
  const std::string body = cw::ExtendedStatsReportBody(cw::DecodeExtendedStatsRecord(reply));
  if (body.empty()) __builtin_trap();
  return 0;
}
