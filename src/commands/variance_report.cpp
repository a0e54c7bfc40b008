/*
 * Turns survey answers into the variance report. Each 16-byte reply is read as eight little-endian
 * u16 fields, and its offset is measured from the midpoint of the exchange. The rows are sorted by
 * that offset and written to an output sink as a table followed by an earliest, latest and range
 * summary. VarianceTableText runs the same emitter into a plain-text recorder, and VarianceResult
 * settles the run's status.
 */
#include "commands/variance_report.h"

#include <algorithm>

#include "common/byte_io.h"
#include "common/print.h"
#include "common/shown_times.h"
#include "common/win_status.h"

namespace cw {

const char* VarianceKindText(VarianceKind kind) {
  switch (kind) {
    case VarianceKind::Broadcast:
      return "bcast";
    case VarianceKind::Multicast4:
      return "mcast4";
    case VarianceKind::Multicast6:
      return "mcast6";
  }
  // Reached only for a value outside the three cases, which yields empty text.
  return "";
}

bool DecodeSystemtimeReply(std::span<const uint8_t> reply, SystemTime& out) {
  // With the size checked first, every read below is in bounds, so the reader's ok() need not be
  // tested.
  if (reply.size() != kSystemtimeReplySize) return false;
  ByteReader r(reply);
  out.year = r.u16(0);
  out.month = r.u16(2);
  out.dayOfWeek = r.u16(4);
  out.day = r.u16(6);
  out.hour = r.u16(8);
  out.minute = r.u16(10);
  out.second = r.u16(12);
  out.milliseconds = r.u16(14);
  return true;
}

int64_t VarianceMilliseconds(uint64_t remote, uint64_t sendTime, uint64_t receiveTime) {
  // FILETIME values stay below 2^63, so the signed forms hold them exactly.
  const int64_t s = static_cast<int64_t>(sendTime);
  const int64_t t = static_cast<int64_t>(receiveTime);
  // Halving the difference instead of the sum keeps the sum of two large tick counts from
  // overflowing. With s = 100,000 and t = 140,000 the midpoint is 120,000, and a remote reading of
  // 130,000 gives 10,000 ticks, or 1 ms.
  const int64_t midpoint = t + (s - t) / 2;
  return (static_cast<int64_t>(remote) - midpoint) / 10000;  // truncates toward zero
}

std::string VarianceText(int64_t milliseconds) {
  // "%+.3f" would print "+0.000", so zero keeps the same width with a space. For example, 1234
  // gives "+1.234" and -5 gives "-0.005".
  if (milliseconds == 0) return " 0.000";
  return Format("%+.3f", static_cast<double>(milliseconds) / 1000.0);
}

void SortByVariance(std::vector<VarianceRow>& rows) {
  // Ascending order puts the clock furthest behind first; stable_sort keeps equal offsets in the
  // order they were harvested.
  std::stable_sort(rows.begin(), rows.end(), [](const VarianceRow& a, const VarianceRow& b) {
    return a.milliseconds < b.milliseconds;
  });
}

const char* VarianceHeading() { return "System Variance Report\nResults are +- 1 millisecond\n\n"; }

void EmitVarianceTable(OutputSink& sink, const std::vector<VarianceRow>& rows, bool lookups) {
  // With no rows nothing is printed, not even the heads, and this guard is what makes front() and
  // back() below valid.
  if (rows.empty()) return;
  sink.Text(
      "\n  YYYY-MM-DD HH:MM:SS.mss  Secs Var  Name\n"
      "  ---------- ------------  --------  ----------------------------\n");
  for (const VarianceRow& row : rows) {
    const std::string remote = FormatSystemTime(row.remote, "");
    // The remote clock's reading is UTC on the wire.
    uint64_t fileTime = 0;
    // The text is remembered with its tick value only when the fields form a real date.
    if (SystemTimeToFileTime(row.remote, fileTime)) RememberShownTime(remote, fileTime);
    // The variance column is right-aligned in 8 characters.
    sink.TableRow({{"  "},
                   {remote},
                   {"  "},
                   {VarianceText(row.milliseconds), -8},
                   {"  "},
                   {row.name + " (" + VarianceKindText(row.kind) + ")"}});
  }
  std::string out = "\n";
  const VarianceRow& first = rows.front();
  const VarianceRow& last = rows.back();
  // Rows are sorted, so the first row holds the smallest offset and the last the largest.
  if (lookups) {
    out += Format("Earliest clock: %s (%s)\n", first.name.c_str(), first.addressText.c_str());
    out += Format("Latest clock:   %s (%s)\n", last.name.c_str(), last.addressText.c_str());
  } else {
    out += Format("Earliest clock: %s\n", first.addressText.c_str());
    out += Format("Latest clock:   %s\n", last.addressText.c_str());
  }
  // Whole milliseconds on both sides, so the difference is exact.
  const int64_t range = first.milliseconds - last.milliseconds;
  // Because of the sort the difference is zero or negative, so its magnitude is printed. Offsets
  // of -12 and +30 give -42, printed as "Within 42 ms".
  out += Format("Clock range:    Within %g ms difference from this machine\n",
                static_cast<double>(range < 0 ? -range : range));
  sink.Text(out);
}

std::string VarianceTableText(const std::vector<VarianceRow>& rows, bool lookups) {
  OutputSink sink;
  PlainTextRecorder text;
  sink.Attach(text);
  EmitVarianceTable(sink, rows, lookups);
  return text.text();
}

uint32_t VarianceResult(uint32_t lastExchangeStatus, bool anyEntries) {
  // A run with entries that ended in a time-out or host-unreachable status reports success. With
  // no entries, or with any other status, the status passes through unchanged.
  if (anyEntries && (lastExchangeStatus == status::kWsaTimedOut ||
                     lastExchangeStatus == status::kWsaHostUnreachable)) {
    return status::kSuccess;
  }
  return lastExchangeStatus;
}

}  // namespace cw
