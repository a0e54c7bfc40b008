#pragma once
// The variance report's own logic, apart from the network: an answer's offset from the local
// clock, the order of the table and every text the report prints. The handler collects the
// answers and supplies the names; everything here is pure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/output_sink.h"
#include "common/time_stamp.h"
#include "cw2/segment_survey.h"

namespace cw {

// How an answer reached us: the send of the survey it answered.
using VarianceKind = SurveySend;
const char* VarianceKindText(VarianceKind kind);  // "bcast", "mcast4", "mcast6"

// A Systemtime reply: exactly 16 bytes, a Windows SYSTEMTIME in UTC (eight u16).
inline constexpr size_t kSystemtimeReplySize = 16;
// False for a reply of any other size (such answers are left out of the report).
bool DecodeSystemtimeReply(std::span<const uint8_t> reply, SystemTime& out);

// The remote clock's offset in whole milliseconds (truncated toward zero): the remote time R
// minus the midpoint of the request's send time S and the reply's receive time T, all FILETIME.
int64_t VarianceMilliseconds(uint64_t remote, uint64_t sendTime, uint64_t receiveTime);

// "%+.3f" seconds, with a zero shown as " 0.000".
std::string VarianceText(int64_t milliseconds);

// One line of the report, its texts already looked up by the handler.
struct VarianceRow {
  SystemTime remote;
  int64_t milliseconds = 0;
  VarianceKind kind = VarianceKind::Broadcast;
  std::string name;         // reverse-lookup name, or the address text with -nodns
  std::string addressText;  // numeric address
};

// Earliest clock first; answers with the same offset keep the order they arrived in.
void SortByVariance(std::vector<VarianceRow>& rows);

// "System Variance Report\nResults are +- 1 millisecond\n\n"
const char* VarianceHeading();
// The table, the earliest and latest clock and the range, for rows already sorted; `lookups`
// is false with -nodns (the earliest/latest lines then carry only the address).
// Into the sink: the column heads and the summary as text, each answer as a table row (remote
// time, variance, "name (kind)"), so a machine-readable form gets the rows as typed cells.
void EmitVarianceTable(OutputSink& out, const std::vector<VarianceRow>& rows, bool lookups);
std::string VarianceTableText(const std::vector<VarianceRow>& rows, bool lookups);

// The run's status once every send is done: a time-out or an unreachable host is no failure
// when some answers came in; any other status stays, the report is printed all the same.
uint32_t VarianceResult(uint32_t lastExchangeStatus, bool anyEntries);

}  // namespace cw
