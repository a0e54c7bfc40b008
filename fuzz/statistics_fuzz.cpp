// Any reply bytes, up to and beyond the record size, through the statistics decoder and report.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/statistics_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> reply(data, size);
  cw::StatsReportContext context;
  context.targetName = "fuzz";
  context.targetDnsName = "fuzz.example";
  // Vary "now" with the input so both sides of every "since" comparison are reached.
  context.now = size >= 8 ? uint64_t{data[4]} | uint64_t{data[5]} << 8 |
                                uint64_t{data[6]} << 16 | uint64_t{data[7]} << 24
                          : 0;
  context.formatLocalDate = [](uint32_t s) { return std::to_string(s); };
  const std::string body = cw::StatsReportBody(cw::DecodeStatsRecord(reply), context);
  if (body.empty()) __builtin_trap();
  return 0;
}
