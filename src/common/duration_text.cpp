/*
 * Writes a span of time as comma-separated "N unit" parts, each plural unless N is 1, and cuts the
 * result to a fixed maximum length.
 */
#include "common/duration_text.h"

#include <cinttypes>

#include "common/print.h"

namespace cw {
namespace {

void AddPart(std::string& out, uint64_t n, const char* unit) {
  out += Format("%s%" PRIu64 " %s%s", out.empty() ? "" : ", ", n, unit, PluralS(n));
}

std::string Cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

}  // namespace

std::string DurationSecondsText(uint64_t seconds) {
  const uint64_t days = seconds / 86400;
  const uint64_t hours = seconds / 3600 % 24;
  const uint64_t minutes = seconds / 60 % 60;
  const uint64_t secs = seconds % 60;
  std::string out;
  if (days) AddPart(out, days, "day");
  // Larger units force every smaller unit down to minutes, even a zero one.
  if (days || hours) AddPart(out, hours, "hour");
  if (days || hours || minutes) AddPart(out, minutes, "minute");
  // Seconds appear only when not zero, or when the whole span is zero. 3605 gives "1 hour, 0
  // minutes, 5 seconds", while 3600 gives "1 hour, 0 minutes".
  if (secs || seconds == 0) AddPart(out, secs, "second");
  return Cut(std::move(out), 63);
}

std::string DurationMillisecondsText(uint64_t milliseconds) {
  const uint64_t parts[] = {milliseconds / 86400000, milliseconds / 3600000 % 24,
                            milliseconds / 60000 % 60, milliseconds / 1000 % 60,
                            milliseconds % 1000};
  const char* units[] = {"day", "hour", "minute", "second", "millisecond"};
  std::string out;
  bool started = false;
  for (size_t i = 0; i < 5; ++i) {
    // Once a unit is not zero, every smaller unit is written, and i == 4 forces milliseconds.
    // 60000 gives "1 minute, 0 seconds, 0 milliseconds".
    started = started || parts[i] != 0 || i == 4;
    if (started) AddPart(out, parts[i], units[i]);
  }
  return Cut(std::move(out), 127);
}

}  // namespace cw
