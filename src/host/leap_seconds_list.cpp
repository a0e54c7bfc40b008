/*
 * Parses one copy of the leap-seconds list into LeapSecondsInfo, then turns the outcome into a
 * status, a message and a printable summary. SplitLines makes a single pass over the text. It
 * keeps the "#$" and "#@" digits, the "#h" words and each entry's two digit fields as views into
 * the caller's text. ParseLeapSecondsList checks the SHA-1 over those digit texts before
 * converting any of them, then walks the entries in order to find the one in force and the next
 * one announced. Because the views point into the caller's text, that text must outlive the parse.
 */
#include "host/leap_seconds_list.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ntp_time.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "host/host_status.h"
#include "os/digest.h"

namespace cw {

namespace {

// A SHA-1 digest is 160 bits, handled as five 32-bit words both in the "#h" line and in
// HashMatches.
constexpr size_t kSha1Words = 5;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An input made only of blanks gives an empty view.
std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// The run of decimal digits at the front of `s` (empty when none).
std::string_view LeadingDigits(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return s.substr(0, i);
}

// Callers pass only runs from LeadingDigits, so every character is '0'..'9'. An empty run or a
// value past 64 bits gives nothing.
std::optional<uint64_t> DecimalValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Checked before multiplying: value*10+d fits only when value <= (max-d)/10. With d=5, value
    // 1844674407370955161 passes and gives exactly 18446744073709551615; with d=6 the bound is
    // 1844674407370955160, so the same value is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// NTP seconds as seconds since 1970; nothing when the value cannot be a time.
std::optional<int64_t> UnixFromNtp(std::string_view digits) {
  std::optional<uint64_t> ntp = DecimalValue(digits);
  // Values that do not fit in int64 are refused so the cast stays in range. A value below
  // kNtpUnixEpochSeconds gives a negative time rather than nothing.
  if (!ntp || *ntp > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(*ntp) - static_cast<int64_t>(kNtpUnixEpochSeconds);
}

// "#h" followed by five hexadecimal words; older lists drop leading zeros, so each word is
// read as a number.
std::optional<std::array<uint32_t, kSha1Words>> HashWords(std::string_view rest) {
  std::array<uint32_t, kSha1Words> words{};
  // Hex digits are collected until a non-hex character. Only the 32-bit limit is enforced, not a
  // digit count, so "000000ff" and "ff" both read as 255.
  for (uint32_t& word : words) {
    rest = SkipBlanks(rest);
    size_t n = 0;
    uint64_t value = 0;
    while (n < rest.size()) {
      char c = rest[n];
      int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFull) return std::nullopt;
      ++n;
    }
    // A word with no digits refuses the whole line, for example a line that ends after three
    // words.
    if (n == 0) return std::nullopt;
    word = static_cast<uint32_t>(value);
    rest = rest.substr(n);
  }
  // Anything other than blanks after the fifth word refuses the line.
  if (!SkipBlanks(rest).empty()) return std::nullopt;
  return words;
}

// The converted form of one entry, kept so the next entry can be compared with it.
struct Entry {
  int64_t time;
  uint32_t offset;
};

// Views into the parsed text. malformed is only recorded; parsing goes on, and
// ParseLeapSecondsList rejects the list afterwards.
struct ParsedList {
  std::optional<std::string_view> lastUpdate, expiry;
  std::optional<std::array<uint32_t, kSha1Words>> hash;
  std::vector<std::pair<std::string_view, std::string_view>> entryFields;
  bool malformed = false;
};

// Lines are cut at CR or LF. Lines that start with any other character, such as plain "#"
// comments, are ignored.
ParsedList SplitLines(std::string_view text) {
  ParsedList list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Skips one delimiter character, so a CRLF ending yields an empty line next, which is skipped.
    pos = end + 1;
    if (line.empty()) continue;
    if (line.starts_with("#$") || line.starts_with("#@")) {
      // A repeated "#$" or "#@" marks the list malformed and still overwrites the slot.
      std::optional<std::string_view>& slot = line[1] == '$' ? list.lastUpdate : list.expiry;
      std::string_view rest = SkipBlanks(line.substr(2));
      std::string_view digits = LeadingDigits(rest);
      // The slot must hold a single digit run with only blanks after it; "#$ 3676924800 x" is
      // malformed.
      if (slot || digits.empty() || !SkipBlanks(rest.substr(digits.size())).empty()) list.malformed = true;
      slot = digits;
    } else if (line.starts_with("#h")) {
      if (list.hash) list.malformed = true;
      list.hash = HashWords(line.substr(2));
      if (!list.hash) list.malformed = true;
    } else if (IsDigit(line[0])) {
      std::string_view seconds = LeadingDigits(line);
      std::string_view rest = line.substr(seconds.size());
      std::string_view afterBlanks = SkipBlanks(rest);
      std::string_view offset = LeadingDigits(afterBlanks);
      if (afterBlanks.size() == rest.size() || offset.empty()) list.malformed = true;
      list.entryFields.emplace_back(seconds, offset);
    }
  }
  return list;
}

// The hash input is the digit texts joined with no separators, in this order: "#$", "#@", then
// each entry's seconds and offset. Precondition: lastUpdate, expiry and hash are all set.
bool HashMatches(const ParsedList& list) {
  os::Hasher sha1(os::DigestKind::Sha1);
  if (!sha1.ok()) return false;
  auto add = [&](std::string_view digits) { sha1.Update(digits.data(), digits.size()); };
  add(*list.lastUpdate);
  add(*list.expiry);
  for (const auto& [seconds, offset] : list.entryFields) {
    add(seconds);
    add(offset);
  }
  uint8_t digest[os::kMaxDigestSize];
  // Final returns the digest length. Any length other than 20 bytes counts as a mismatch.
  if (sha1.Final(digest) != 4 * kSha1Words) return false;
  for (size_t i = 0; i < kSha1Words; ++i) {
    // Each word is built big-endian from four digest bytes so it can be compared with the parsed
    // hex word.
    uint32_t word = (uint32_t{digest[4 * i]} << 24) | (uint32_t{digest[4 * i + 1]} << 16) |
                    (uint32_t{digest[4 * i + 2]} << 8) | uint32_t{digest[4 * i + 3]};
    if (word != (*list.hash)[i]) return false;
  }
  return true;
}

// For an entry at 1483228800 (2017-01-01 00:00:00 UTC), leapTime-1 formats as 2016-12-31 23:59:59,
// and second+1 prints 23:59:60.
std::string LeapLine(const char* label, int64_t leapTime, uint32_t offset) {
  // The leap second is the 60th second of the minute before the entry's instant.
  SystemTime t;
  FileTimeToSystemTime(FileTimeFromUnix(leapTime - 1), t);
  return Format("%s%04d-%02d-%02d %02d:%02d:%02d, TAI-UTC offset %u\n", label, t.year, t.month,
                t.day, t.hour, t.minute, t.second + 1, offset);
}

std::string DateLine(const char* label, int64_t when) {
  SystemTime t;
  FileTimeToSystemTime(FileTimeFromUnix(when), t);
  return Format("%s%04d-%02d-%02d\n", label, t.year, t.month, t.day);
}

}  // namespace

LeapListVerdict ParseLeapSecondsList(std::string_view text, int64_t nowUnix, LeapSecondsInfo& out) {
  // Reset first, so every early return leaves out zeroed.
  out = LeapSecondsInfo{};
  ParsedList list = SplitLines(text);
  if (list.malformed || !list.lastUpdate || !list.expiry) return LeapListVerdict::Malformed;
  // A damaged copy is named as such before its contents are judged.
  if (!list.hash || !HashMatches(list)) return LeapListVerdict::HashMismatch;
  std::optional<int64_t> lastUpdate = UnixFromNtp(*list.lastUpdate);
  std::optional<int64_t> expiry = UnixFromNtp(*list.expiry);
  // The last update must fall after 1970, and the expiry must not come before it.
  if (!lastUpdate || !expiry || *lastUpdate <= 0 || *expiry < *lastUpdate) return LeapListVerdict::Malformed;

  LeapSecondsInfo info;
  info.lastUpdate = *lastUpdate;
  info.expiry = *expiry;
  std::optional<Entry> previous;
  for (const auto& [secondsText, offsetText] : list.entryFields) {
    std::optional<uint64_t> seconds = DecimalValue(secondsText);
    // A zero seconds field is skipped before its offset or its order is checked.
    if (seconds && *seconds == 0) continue;  // a placeholder entry, not a leap
    std::optional<int64_t> time = UnixFromNtp(secondsText);
    std::optional<uint64_t> offset = DecimalValue(offsetText);
    // A missing offset field is an empty view, so DecimalValue gives nothing and the entry is
    // refused here.
    if (!time || !offset || *offset == 0 || *offset > 0xFFFFFFFFull) return LeapListVerdict::Malformed;
    Entry entry{*time, static_cast<uint32_t>(*offset)};
    if (previous) {
      int64_t step = int64_t{entry.offset} - int64_t{previous->offset};
      // Times must strictly increase, and each offset must differ from the previous one by exactly
      // one: 36 then 37 passes, 36 then 38 is malformed.
      if (entry.time <= previous->time || (step != 1 && step != -1)) return LeapListVerdict::Malformed;
    }
    previous = entry;
    // Times increase, so each later past entry overwrites current and the first future entry
    // becomes next. An entry exactly at nowUnix counts as in force.
    if (entry.time > nowUnix) {
      if (info.nextLeapTime == 0) {  // the earliest announced one comes next
        info.nextLeapTime = entry.time;
        info.nextOffset = entry.offset;
      }
    } else {
      info.currentLeapTime = entry.time;
      info.currentOffset = entry.offset;
    }
  }
  // The list needs at least one entry already in force.
  if (info.currentLeapTime == 0) return LeapListVerdict::Malformed;
  out = info;
  // An expired copy still fills out, so its summary can be printed. Being at the expiry instant
  // itself still counts as Valid.
  return nowUnix > info.expiry ? LeapListVerdict::Expired : LeapListVerdict::Valid;
}

// Malformed and HashMismatch share one status; only their messages differ.
uint32_t LeapListStatus(LeapListVerdict verdict) {
  switch (verdict) {
    case LeapListVerdict::Valid: return status::kSuccess;
    case LeapListVerdict::Malformed:
    case LeapListVerdict::HashMismatch: return status::kBadFileFormat;
    case LeapListVerdict::Expired: return status::kFileExpired;
  }
  return status::kBadFileFormat;
}

std::string LeapListMessage(LeapListVerdict verdict) {
  switch (verdict) {
    case LeapListVerdict::Valid: return "";
    case LeapListVerdict::Malformed: return Format("Error %u: file is unexpected format\n", status::kBadFileFormat);
    case LeapListVerdict::HashMismatch: return Format("Error %u: file hash does not match\n", status::kBadFileFormat);
    case LeapListVerdict::Expired: return Format("Error %u: file on server has expired\n", status::kFileExpired);
  }
  return "";
}

// Update and expiry show only the date; the two leap lines come from LeapLine.
std::string LeapListSummary(const LeapSecondsInfo& info) {
  std::string text = DateLine("Last updated:     ", info.lastUpdate);
  text += DateLine("File expires:     ", info.expiry);
  text += LeapLine("Last leapsecond:  ", info.currentLeapTime, info.currentOffset);
  text += info.nextLeapTime != 0 ? LeapLine("Next leapsecond:  ", info.nextLeapTime, info.nextOffset)
                                 : std::string("Next leapsecond:  Not scheduled yet\n");
  return text;
}

}  // namespace cw
