// Any bytes as a PTP statistics reply (or section copy) through the judgement of the read and,
// for every input, the whole report over the bytes made into a record of the right size and
// version, so the report sees every field value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "ptp/ptp_stats_record.h"
#include "ptp/ptp_stats_report.h"

namespace {

void Report(const cw::PtpStatsRecord& record, uint32_t now) {
  const cw::PtpStatsHead head = cw::PtpStatsHeadText(record, now & 0xFF);
  const std::string table = cw::PtpCounterTableText(record, now);
  const std::string line = cw::PtpMeasurementText(record);
  if (head.text.empty() || table.empty() || line.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const uint32_t now = size >= 4 ? cw::ByteReader(bytes).u32(size - 4) : 0;
  for (cw::PtpStatsSource source :
       {cw::PtpStatsSource::Udp, cw::PtpStatsSource::Tcp, cw::PtpStatsSource::SharedMemory}) {
    cw::PtpStatsRecord record;
    if (cw::ReadPtpStatsRecord(bytes, source, record) == 0) Report(record, now);
  }
  cw::ByteWriter whole(cw::kPtpStatsRecordSize);
  std::copy_n(data, std::min(size, cw::kPtpStatsRecordSize), whole.buffer().begin());
  whole.setU32(0, cw::kPtpStatsRecordSize);
  whole.setU32(4, cw::kPtpStatsRecordVersion);
  cw::PtpStatsRecord record;
  if (cw::ReadPtpStatsRecord(whole.buffer(), cw::PtpStatsSource::Udp, record) != 0) __builtin_trap();
  Report(record, now);
  return 0;
}
