/*
 * Formats a Query Timezone reply of at least 261 bytes into coloured text: the base name and flag
 * lines first, then, when the reply shares its zone, the current name, both offsets and both
 * transitions. The zone block follows the Windows TIME_ZONE_INFORMATION layout. Its biases are
 * minutes added to local time to get UTC, and each transition date is a SYSTEMTIME whose month is
 * 0 when there is no transition. Names from the peer pass through PeerText before being shown.
 */
#include "commands/timezone_reply.h"

#include <cinttypes>

#include "common/duration_text.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "os/utf16_text.h"
#include "os/console.h"

namespace cw {
namespace {

// Reply layout: flags and the base name, then a Windows TIME_ZONE_INFORMATION at 77.
constexpr size_t kRemoteSetEnabled = 0;
constexpr size_t kDstDisabled = 4;
constexpr size_t kBaseName = 8;
constexpr size_t kBaseNameSize = 65;
constexpr size_t kDstStatus = 73;
constexpr size_t kZoneBlock = 77;
constexpr size_t kZoneBlockSize = 172;
// The bias is the first field of the zone block, hence the same offset.
constexpr size_t kBias = 77;
constexpr size_t kStandardName = 81;
constexpr size_t kStandardDate = 145;
constexpr size_t kStandardBias = 161;
constexpr size_t kDaylightName = 165;
constexpr size_t kDaylightDate = 229;
constexpr size_t kDaylightBias = 245;
constexpr size_t kZoneNameSize = 64;  // 32 UTF-16 characters
constexpr size_t kEchoedSerial = 249;
constexpr size_t kProvidesZone = 253;
// The word at 257 says whether the names are UTF-8 or ANSI on the service's side; the names
// arrive as UTF-16 either way and are shown as UTF-8 here.

constexpr uint32_t kStatusInvalid = 0xFFFFFFFF;

const char* StatusText(uint32_t status) {
  switch (status) {
    case 0: return "Disabled";
    case 1: return "Standard";
    case 2: return "Daylight";
    case kStatusInvalid: return "Invalid";
    default: return "Unknown";
  }
}

const char* YesNo(uint32_t v) { return v ? "Yes" : "No"; }

// "UTC -0500" for a bias of 300 minutes: the bias is what is added to local time to get UTC.
std::string OffsetText(int64_t bias) {
  // A bias of -330 gives m = 330 and "UTC +0530"; a bias of 0 takes '+' and gives "UTC +0000".
  const uint64_t m = Magnitude(bias);
  return Format("UTC %c%02" PRIu64 "%02" PRIu64, bias > 0 ? '-' : '+', m / 60, m % 60);
}

const char* WeekOrdinal(uint16_t week) {
  static const char* const kNames[] = {"First", "Second", "Third", "Fourth", "Last"};
  // Week 5 names the last such weekday of the month.
  return week >= 1 && week <= 5 ? kNames[week - 1] : "Unknown";
}

const char* DayName(uint16_t day) {
  static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Out-of-range days fall back to Sun, as out-of-range months below fall back to Jan.
  return day <= 6 ? kNames[day] : "Sun";
}

const char* MonthName(uint16_t month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "Jan";
}

struct Transition {
  std::string bias;
  std::string starts;
};

Transition TransitionText(const ByteReader& r, size_t date, size_t biasAt, const char* never) {
  // SYSTEMTIME fields: month at +2, day of week at +4, week of month at +6, hour at +8, minute at
  // +10.
  const uint16_t month = r.u16(date + 2);
  // Month 0 means no transition: standard time then shows "Always" and daylight time "Never".
  if (month == 0) return {"N/A", never};
  const int32_t bias = r.i32(biasAt);
  Transition t;
  // The bias is subtracted from local time, so the text shows it negated: -60 is "+60 minutes".
  t.bias = bias == 0 ? std::string("None")
                     : Format("%+" PRId64 " minute%s", -int64_t{bias}, Magnitude(bias) == 1 ? "" : "s");
  t.starts = Format("%02u:%02u %s %s of %s", r.u16(date + 8), r.u16(date + 10),
                    WeekOrdinal(r.u16(date + 6)), DayName(r.u16(date + 4)), MonthName(month));
  return t;
}

bool AllZero(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (b) return false;
  }
  return true;
}

}  // namespace

void FormatTimeZoneReply(const ReplyContext& c, ReplyFields& f, ColouredText& out) {
  if (!f.Need(kTimeZoneReplySize)) return;
  const ByteReader& r = f.r();
  const uint32_t status = r.u32(kDstStatus);
  const uint32_t dstDisabled = r.u32(kDstDisabled);
  const bool blockEmpty = AllZero(r.bytes(kZoneBlock, kZoneBlockSize));
  const bool echoed = r.u32(kEchoedSerial) == c.localSerial;
  const uint32_t providesWord = r.u32(kProvidesZone);
  // When the reply echoes this machine's serial, the word at 253 decides; otherwise a non-empty
  // zone block counts as providing the zone.
  const bool provides = echoed ? providesWord != 0 : !blockEmpty;

  out.AddF(
      "\n    Base Time Zone Name:    %s\n    Zone DST Status:        %s\n"
      "    Zone DST Disabled:      %s\n    Remote TZ Set Enabled:  %s\n"
      "    Provides TZ to Clients: %s\n",
      PeerText(r.text(kBaseName, kBaseNameSize)).c_str(), StatusText(status), YesNo(dstDisabled),
      YesNo(r.u32(kRemoteSetEnabled)), YesNo(provides));

  // An empty block, a zero provides word in an unechoed reply, or an invalid DST status leaves
  // only the single Current TZ Info line.
  if (blockEmpty || (providesWord == 0 && !echoed) || status == kStatusInvalid) {
    out.Add(dstDisabled
                ? "      Current TZ Info:      Not applicable without DST\n"
                : "      Current TZ Info:      Not shared by this machine; use /stats instead\n");
    return;
  }

  const std::string standardName =
      PeerText(Utf16LeToUtf8(r.bytes(kStandardName, kZoneNameSize), 63));
  const std::string daylightName =
      PeerText(Utf16LeToUtf8(r.bytes(kDaylightName, kZoneNameSize), 63));
  const std::string baseName = PeerText(r.text(kBaseName, kBaseNameSize));
  out.Add("      Current TZ Name:      ");
  out.Add(os::kColourHeading,
          status == 1 ? standardName : status == 2 ? daylightName : baseName);
  out.Add("\n");

  const int32_t bias = r.i32(kBias);
  // The offset in force during daylight time is the zone bias plus the daylight bias; this
  // holds east and west of UTC alike.
  const int64_t daylightOffset = int64_t{bias} + r.i32(kDaylightBias);
  const Transition standard = TransitionText(r, kStandardDate, kStandardBias, "Always");
  const Transition daylight = TransitionText(r, kDaylightDate, kDaylightBias, "Never");

  out.Add("      Zone Standard Offset: ");
  // The heading colour marks whichever offset is in force: standard for status 0 or 1, daylight
  // for status 2.
  out.Add(status == 0 || status == 1 ? os::kColourHeading : 0, OffsetText(bias));
  out.Add("\n");
  out.AddF("      Standard Bias:        %s, starts %s\n      Standard Name:        %s\n",
           standard.bias.c_str(), standard.starts.c_str(), standardName.c_str());
  out.Add("      Zone Daylight Offset: ");
  out.Add(status == 2 ? os::kColourHeading : 0, OffsetText(daylightOffset));
  out.Add("\n");
  out.AddF("      Daylight Bias:        %s, starts %s\n      Daylight Name:        %s\n",
           daylight.bias.c_str(), daylight.starts.c_str(), daylightName.c_str());
}

}  // namespace cw
