/*
 * Turns a decoded StatsRecord into text. FormatStats writes label-tab-value lines ended by "\r\n",
 * adding blocks by role: the check window for roles 1 to 6, sync mode for role 7, and protocols
 * for server roles. The per-transport lines appear only when extendedCounters() holds.
 * AlignColumns then pads each label to a column and drops empty lines, and StatsReportBody puts
 * blank lines back before three group labels. Elapsed times come from the context's clock through
 * SecondsSince, and every rate is a count divided by the seconds since the last reset.
 */
#include "commands/statistics_report.h"

#include <cinttypes>
#include <cmath>

#include "common/duration_text.h"
#include "common/leap_indicator_text.h"
#include "common/print.h"
#include "common/version_number.h"
#include "common/text_compare.h"
#include "cw2/catalogue.h"

namespace cw {
namespace {

// Returned in place of the whole report when role is 0.
constexpr const char* kRoleMissing =
    "Stats structure is missing the machine role member. This usually indicates a corrupt "
    "installation or failed communications.";

// Protocols of the per-protocol block in print order; LAN Manager (3) has no counters of its own.
constexpr size_t kListedProtocols[] = {0, 1, 2, 4, 5, 6};
// Index of HTTP in the per-protocol arrays; it alone gets a hit-sources line.
constexpr size_t kProtocolHttp = 6;

struct Clock {
  uint64_t secondsRunning;
  uint64_t secondsSinceReset;
};

// Never returns 0, because its result is a divisor. Example: now 1000 and then 400 give 600; then
// 0 or 1200 give 1, so a record with no start time shows one second of running time.
uint64_t SecondsSince(uint64_t now, uint32_t then) {
  return then == 0 || then >= now ? 1 : now - then;
}

// Without a formatter, the raw seconds are printed as a number.
std::string DateOr(const StatsReportContext& c, uint32_t seconds, const char* none) {
  if (seconds == 0) return none;
  return c.formatLocalDate ? c.formatLocalDate(seconds) : std::to_string(seconds);
}

// For the 32-bit per-transport counters. The two leading blanks follow the "Running" word.
// Example: 3 hits over 120 seconds adds ", 1.50 per minute".
std::string HitsText(uint32_t hits, uint32_t errors, uint64_t sinceReset) {
  return Format("  %u hit%s%s, %u error%s", hits, PluralS(uint64_t{hits}),
                RateText(hits, sinceReset).c_str(), errors, PluralS(uint64_t{errors}));
}

// For the 64-bit per-protocol counters. It goes through SignedRateText, so a negative count prints
// a negative rate.
std::string HitsText(int64_t hits, int64_t errors, uint64_t sinceReset) {
  return Format("  %" PRId64 " hit%s%s, %" PRId64 " error%s", hits, PluralS(hits),
                SignedRateText(hits, sinceReset).c_str(), errors,
                PluralS(errors));
}

// Any mode other than 0, 1, 2, 3 and 5 reads as "NTP", including 4.
const char* SyncModeName(uint8_t mode) {
  switch (mode) {
    case 0: return "Unknown";
    case 1: return "NoSync";
    case 2: return "NT5DS";
    case 3: return "AllSync";
    case 5: return "Disabled";
    default: return "NTP";
  }
}

// The precise delta is used only when the record is at least 548 bytes and flags it present;
// otherwise the millisecond delta is used. Example in 100 ns units: 12345 is at least 1000 and
// under 1000000, so it prints as 12345 / 10000, "+1.2 milliseconds". In nanoseconds, -2500000
// prints as "-2.500 milliseconds".
std::string LastDeltaText(const StatsRecord& s) {
  if (s.recordSize >= 548 && s.preciseDeltaPresent != 0) {
    const int64_t v = s.preciseDelta;
    const uint64_t m = Magnitude(v);
    const auto d = static_cast<double>(v);
    if (s.preciseDeltaUnits & 1) {
      if (m < 1000) return Format("%+" PRId64 " nanoseconds", v);
      if (m < 1000000) return Format("%+.3f microseconds", d / 1000);
      if (m < 1000000000) return Format("%+.3f milliseconds", d / 1000000);
      return Format("%+.9f seconds", d / 1000000000);
    }
    if (m < 1000) return Format("%+.1f microseconds", d / 10);
    if (m < 1000000) return Format("%+.1f milliseconds", d / 10000);
    return Format("%+.7f seconds", d / 10000000);
  }
  // A zero delta gets no sign; the magnitude is formatted separately so the sign is never doubled.
  const char* sign = s.lastDeltaMs > 0 ? "+" : s.lastDeltaMs < 0 ? "-" : "";
  return sign + DurationMillisecondsText(Magnitude(s.lastDeltaMs));
}

// The statistics record counts the leap indicator from 1 and keeps 0 for "not provided".
const char* LeapText(const StatsRecord& s) {
  const unsigned status = s.leapStatus();
  // The second argument tells LeapIndicatorText whether the service has checked its time at least
  // once.
  return LeapIndicatorText(status == 0 ? 4 : status - 1, s.lastChecked != 0).text;
}

// Training shows when the training state is 1, or when it is 0 and the window is 7 seconds.
// Otherwise the next check is lastChecked + windowSize, summed in 64 bits. Example: lastChecked
// 1000, window 600 and current time 1300 give a check due at 1600, 300 seconds away. With
// lastChecked 0, next is 0, the check is never due, and both lines read "Pending".
void AppendWindow(std::string& t, const StatsRecord& s, const StatsReportContext& c) {
  t += "\r\nWindow Size:\t" + DurationSecondsText(s.windowSize) + "\r\n";
  const unsigned training = s.trainingState();
  if (training == 1 || (training == 0 && s.windowSize == 7)) {
    t += "Next Check Due at:\tTRAINING IN PROGRESS\r\nTime until Next Check:\tTRAINING IN "
         "PROGRESS\r\n";
    return;
  }
  const uint64_t next = s.lastChecked ? uint64_t{s.lastChecked} + s.windowSize : 0;
  const bool due = s.currentTime < next;
  // A next check beyond the 32-bit seconds range is not a date the service can mean.
  t += "Next Check Due at:\t" +
       (due && next <= UINT32_MAX ? DateOr(c, static_cast<uint32_t>(next), "Pending")
                                  : std::string("Pending")) +
       "\r\n";
  t += "Time until Next Check:\t" +
       (due ? DurationSecondsText(next - s.currentTime) : std::string("Pending")) + "\r\n";
}

// With extended counters, protocol 0 is split into CW2-UDP and CW2-TCP lines from the
// per-transport counters, and its per-protocol running flag is ignored. The other listed protocols
// use the per-protocol arrays. The daytime lines exist only in extended records.
void AppendProtocols(std::string& t, const StatsRecord& s, uint64_t sinceReset) {
  const bool ext = s.extendedCounters();
  t += "\r\n";
  for (size_t p : kListedProtocols) {
    if (p == 0 && ext) {
      t += "CW2-UDP:\tRunning" + HitsText(s.cw2UdpHits, s.cw2UdpErrors, sinceReset) + "\r\n";
      t += "CW2-TCP:\tRunning" + HitsText(s.cw2TcpHits, s.cw2TcpErrors, sinceReset) + "\r\n";
    } else {
      const char* name = p == 0 ? "Chronwell II" : TimeProtocolShortName(static_cast<uint8_t>(p), false);
      const bool running = s.protocolRunning[p] != 0;
      // The HitsText temporary lives until the end of this full expression, so its c_str() stays
      // valid inside Format; it must not be saved in a variable.
      t += Format("%s:\t%s%s\r\n", name, running ? "Running" : "Disabled",
                  running ? HitsText(s.protocolHits[p], s.protocolErrors[p], sinceReset).c_str()
                          : "");
    }
    if (p == kProtocolHttp && s.protocolRunning[p] && ext) {
      t += Format("HTTP hit sources:\t%u browser%s, %u server%s, %u client%s\r\n",
                  s.httpFromBrowsers, PluralS(uint64_t{s.httpFromBrowsers}), s.httpFromServers,
                  PluralS(uint64_t{s.httpFromServers}), s.httpFromClients,
                  PluralS(uint64_t{s.httpFromClients}));
    }
  }
  if (ext) {
    const auto daytime = [&](const char* label, uint8_t running, uint32_t hits, uint32_t errors) {
      t += Format("%s:\t%s%s\r\n", label, running ? "Running" : "Disabled",
                  running ? HitsText(hits, errors, sinceReset).c_str() : "");
    };
    daytime("Daytime UDP", s.daytimeUdpRunning, s.daytimeUdpHits, s.daytimeUdpErrors);
    daytime("Daytime TCP", s.daytimeTcpRunning, s.daytimeTcpHits, s.daytimeTcpErrors);
  }
}

// The totals are always printed. The UDP/TCP split and the packet, connection, IOCP and IP-change
// lines need extended counters. The duplicates line is added only when duplicates are non-zero.
void AppendTraffic(std::string& t, const StatsRecord& s, uint64_t sinceReset) {
  const bool ext = s.extendedCounters();
  const auto bytes = [&](const char* label, uint64_t n) {
    t += Format("%s:\t%" PRIu64 "%s\r\n", label, n, RateText(n, sinceReset).c_str());
  };
  t += "\r\n";
  if (ext) {
    bytes("UDP Bytes In", s.udpBytesIn);
    bytes("TCP Bytes In", s.tcpBytesIn);
  }
  bytes("Total Bytes In", s.totalBytesIn);
  if (ext) {
    t += "\r\n";
    bytes("UDP Bytes Out", s.udpBytesOut);
    bytes("TCP Bytes Out", s.tcpBytesOut);
  }
  bytes("Total Bytes Out", s.totalBytesOut);
  if (!ext) return;
  t += "\r\n";
  t += Format("UDP packets received:\t%u%s\r\n", s.udpPackets,
              RateText(s.udpPackets, sinceReset).c_str());
  if (s.udpDuplicates != 0) {
    t += Format("UDP duplicate packets:\t%u%s\r\n", s.udpDuplicates,
                RateText(s.udpDuplicates, sinceReset).c_str());
  }
  t += Format("TCP connections:\t%u%s, %u timeout%s\r\n", s.tcpConnections,
              RateText(s.tcpConnections, sinceReset).c_str(), s.tcpTimeouts,
              PluralS(uint64_t{s.tcpTimeouts}));
  t += Format("IOCP dequeues:\t%u%s, %u error%s\r\n", s.iocpDequeues,
              RateText(s.iocpDequeues, sinceReset).c_str(), s.iocpErrors,
              PluralS(uint64_t{s.iocpErrors}));
  t += Format("IP changes:\t%u\r\n", s.ipChanges);
}

}  // namespace

namespace {

// A zero count gives "". The divisor is at least 1. A rate of at least 1 in magnitude is per
// second, and a smaller one is scaled to per minute. Example: 90 over 60 s gives ", 1.50 per
// second"; -30 over 60 s gives -0.5, printed as ", -30.00 per minute". The text is cut to 63
// characters.
std::string RateOf(double count, uint64_t secondsSinceReset) {
  if (count == 0) return {};
  const double r = count / static_cast<double>(secondsSinceReset ? secondsSinceReset : 1);
  std::string out = std::fabs(r) >= 1 ? Format("%s%0.02f per second%s", ", ", r, "")
                                      : Format("%s%0.02f per minute%s", ", ", r * 60, "");
  if (out.size() > 63) out.resize(63);
  return out;
}

}  // namespace

// Converted to double, so counts above 2^53 lose their lowest digits in the rate.
std::string RateText(uint64_t count, uint64_t secondsSinceReset) {
  return RateOf(static_cast<double>(count), secondsSinceReset);
}

std::string SignedRateText(int64_t count, uint64_t secondsSinceReset) {
  return RateOf(static_cast<double>(count), secondsSinceReset);
}

// Lines are written in print order. The name line appears whenever a target name was given, even
// if the DNS name is empty. The serial prints as two 4-digit hex halves: 0x12345678 becomes
// "1234-5678". A zone of -5 hours 30 minutes prints as "(UTC-05:30)".
std::string FormatStats(const StatsRecord& s, const StatsReportContext& c) {
  if (s.role == 0) return kRoleMissing;
  const Clock clock{SecondsSince(c.now, s.startTime), SecondsSince(c.now, s.lastReset)};
  std::string t;
  t += Format("Chronwell Component:\t%s, %s\r\n", MachineRoleName(s.role), s.versionText.c_str());
  if (!c.targetName.empty()) t += "NetBIOS/DNS Name:\t" + c.targetDnsName + "\r\n";
  if (s.serialNumber != 0) {
    t += Format("Serial Number:\t%04X-%04X\r\n", s.serialNumber >> 16, s.serialNumber & 0xFFFF);
  }
  if (s.zoneHours != 0 || s.zoneMinutes != 0) {
    t += Format("Machine Time Zone:\t%s (UTC%+03d:%02u)\r\n", s.timeZoneName.c_str(), s.zoneHours,
                s.zoneMinutes);
  } else {
    t += "Machine Time Zone:\t" + s.timeZoneName + "\r\n";
  }
  t += "Startup Time:\t" + DateOr(c, s.startTime, "Unknown") + "\r\n";
  t += "Current Time:\t" + DateOr(c, s.currentTime, "Unknown") + "\r\n";
  t += "Stats Last Reset:\t" + DateOr(c, s.lastReset, "Never") + "\r\n";
  t += "Time Last Checked:\t" + DateOr(c, s.lastChecked, "Unknown") + "\r\n";
  // The sync line needs a version text that compares above "4.1".
  if (CompareVersionTexts(s.versionText, "4.1") > 0) {
    t += Format("Sync in Progress:\t%s\r\n", s.syncInProgress() ? "Yes" : "No");
  }
  if (s.role >= 1 && s.role <= 6) AppendWindow(t, s, c);
  if (s.role == 7) {
    // Modes 2 to 4 count as managing the system clock.
    const bool managed = s.syncMode >= 2 && s.syncMode <= 4;
    t += Format("\r\nSync Mode:\t%s\r\nSystem Clock Manager:\t%s\r\n", SyncModeName(s.syncMode),
                managed ? "Yes" : "No");
  }
  t += "\r\n";
  t += "Last Delta:\t" + LastDeltaText(s) + "\r\n";
  t += "Last Time Set From:\t" + s.lastSetFrom;
  // The protocol suffix is left off for averaged time (compared without case) and for "(none since
  // startup)".
  if (CompareNoCase(s.lastSetFrom, "Averaged Time") != 0 && s.lastSetFrom != "(none since startup)") {
    t += Format(" using %s", TimeProtocolLongName(static_cast<int8_t>(s.lastProtocol)));
  }
  t += "\r\n";
  t += Format("Time Corrections:\t%" PRId64 " check%s, %" PRId64 " error%s, %" PRId64
              " correction%s\r\n",
              s.checks, PluralS(s.checks), s.errors, PluralS(s.errors), s.corrections,
              PluralS(s.corrections));
  t += "Running Time:\t" + DurationSecondsText(clock.secondsRunning) + "\r\n";
  t += Format("Cumulative Drift:\t%" PRId64 " ms\r\n", s.cumulativeDriftMs);
  // Stability is |drift| / running seconds, and only after a day of running. Example: 8640 ms of
  // drift over 86400 s prints "0.10000 ms per second".
  if (clock.secondsRunning < 86400) {
    t += "Clock Stability:\tN/A until running for at least 24 hours\r\n";
  } else {
    const double rate = static_cast<double>(Magnitude(s.cumulativeDriftMs)) /
                        static_cast<double>(clock.secondsRunning);
    t += Format("Clock Stability:\t%0.05f ms per second\r\n", rate);
  }
  t += Format("Leap Second Status:\t%s\r\n", LeapText(s));
  if (IsServerRole(s.role)) AppendProtocols(t, s, clock.secondsSinceReset);
  AppendTraffic(t, s, clock.secondsSinceReset);
  return t;
}

// Splits on "\r\n". When no separator is left, end is the text's size, so pos becomes size+2 and
// ends the loop. Empty pieces are dropped, so blank lines vanish. Only the first tab is replaced.
// Example: "Serial Number:" is 14 characters, so 14 spaces bring its value to column 28. A label
// of 28 or more characters gets no space at all before its value.
std::string AlignColumns(const std::string& text, size_t column, const std::string& lineEnd) {
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(pos, end - pos);
    pos = end + 2;
    if (piece.empty()) continue;
    const size_t tab = piece.find('\t');
    if (tab == std::string::npos) {
      out += piece;
    } else {
      out += piece.substr(0, tab);
      if (tab < column) out.append(column - tab, ' ');
      out += piece.substr(tab + 1);
    }
    out += lineEnd;
  }
  return out;
}

std::string StatsReportBody(const StatsRecord& record, const StatsReportContext& context) {
  // Every blank line of FormatStats is gone after this call, and the loop below puts back only the
  // three group breaks.
  std::string laid = AlignColumns(FormatStats(record, context), 28, "\n");
  // Group breaks go only where a group's label starts a line, so a peer's text that happens to
  // contain a label cannot split a value.
  static const char* const kGroupStarts[] = {"Sync in Progress:", "CW2-UDP:", "UDP Bytes In:"};
  for (const char* label : kGroupStarts) {
    const std::string needle = std::string("\n") + label;
    // After an insert at `at`, the match starts at at+1. Searching from at + needle.size() + 1
    // skips past it, so the same label is not found again without end. A group whose label is
    // absent, such as CW2-UDP without extended counters, gets no break.
    for (size_t at = laid.find(needle); at != std::string::npos;
         at = laid.find(needle, at + needle.size() + 1)) {
      laid.insert(at, "\n");
    }
  }
  return laid;
}

}  // namespace cw
