// Any bytes as a telecom slave-table reply: judged by its length and count, and reported when
// accepted. The decoder may read only the bytes that arrived (AddressSanitizer sees the rest).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ptp/ptp_slave_table.h"
#include "ptp/ptp_slaves_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's length, so a read past it is a reported overflow.
  const std::vector<uint8_t> bytes(data, data + size);
  cw::PtpSlaveTable table;
  if (cw::ReadPtpSlaveTable(bytes, table) != 0) return 0;
  if (table.subscribers.size() > cw::kPtpSlaveTableMaxEntries) __builtin_trap();
  if (cw::PtpSlavesReportText(table).empty()) __builtin_trap();
  return 0;
}
