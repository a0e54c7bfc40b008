// Any bytes as a PTP master-table reply through its judgement; then, for every input, the first
// 3088 bytes made into a table of a version and count the aging accepts, aged with the "now",
// receipt count and sync time-out from the bytes behind it, sorted and reported.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_io.h"
#include "ptp/ptp_master_table.h"
#include "ptp/ptp_masters_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  cw::PtpMasterTable table;
  (void)cw::ReadPtpMasterTable(bytes, table);

  cw::ByteWriter whole(cw::kPtpMasterTableSize);
  std::copy_n(data, std::min(size, cw::kPtpMasterTableSize), whole.buffer().begin());
  whole.setU32(0, cw::kPtpMasterTableSize);
  // Versions across the accepted range, so both the older table and the Sync one are aged.
  whole.setU32(4, cw::kPtpMasterTableFirstVersion + whole.buffer()[4] % 20);
  whole.setU32(8, cw::kPtpMasterEntryCount);
  const cw::ByteReader tail(size > cw::kPtpMasterTableSize ? bytes.subspan(cw::kPtpMasterTableSize)
                                                            : std::span<const uint8_t>());
  const uint64_t now = tail.u64(0);
  const uint32_t receiptCount = tail.u32(8);
  const uint32_t syncTimeout = tail.u32(12);
  if (cw::ReadPtpMasterTable(whole.buffer(), table) != 0) __builtin_trap();
  if (cw::AgePtpMasterTable(now, receiptCount, syncTimeout, table) != 0) __builtin_trap();
  if (table.count > cw::kPtpMasterEntryCount) __builtin_trap();
  for (size_t i = 1; i < table.entries.size(); ++i) {
    if (cw::ComparePtpMasterEntries(table.entries[i], table.entries[i - 1])) __builtin_trap();
    if (table.entries[i].inUse() && table.entries[i].secondsSinceLastAnnounce < 0) __builtin_trap();
  }
  const cw::PtpMastersView view{.localPortState = static_cast<uint8_t>(receiptCount),
                                .currentMaster = table.entries[0].announce.sender,
                                .now = now,
                                .noExpired = (syncTimeout & 1) != 0};
  // With -noExpired every entry in use may be an expired one that is left out: only a full
  // listing must show something ("None" at the least).
  const bool empty = cw::PtpMastersReportText(table, view).Plain().empty();
  if (empty && !view.noExpired) __builtin_trap();
  return 0;
}
