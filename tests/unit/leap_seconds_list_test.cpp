// The leap-seconds list: tzdata's own copy as the reference for the format and its hash, and
// small lists built here (with a hash computed over the fields the format names) for the rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/leap_seconds_list.h"
#include "os/digest.h"

namespace {

using cw::LeapListVerdict;
using cw::LeapSecondsInfo;

// This is the gap between the NTP and Unix epochs, which Ntp() adds: 1483228800 + 2208988800 =
// 3692217600 for k2017Jan1.
constexpr int64_t kNtpToUnix = 2208988800;
constexpr int64_t k2026Jan1 = 1767225600;
constexpr int64_t k2026Dec13 = 1797120000;
constexpr int64_t k2017Jan1 = 1483228800;

// Binary mode hands the parser the file byte for byte, line endings included.
std::string TzdataList() {
  std::ifstream in(CWCHECK_TEST_DATA_DIR "/leap-seconds.list", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prints the SHA-1 digest as five 32-bit words, each after a space and written as eight hex digits
// with leading zeros, the form of a "#h" line. For example, bytes 0a 1b 2c 3d give " 0a1b2c3d".
std::string Sha1Words(const std::string& digits) {
  os::Hasher h(os::DigestKind::Sha1);
  h.Update(digits.data(), digits.size());
  uint8_t d[os::kMaxDigestSize];
  h.Final(d);
  std::string out;
  char word[16];
  for (int i = 0; i < 5; ++i) {
    snprintf(word, sizeof word, " %02x%02x%02x%02x", d[4 * i], d[4 * i + 1], d[4 * i + 2], d[4 * i + 3]);
    out += word;
  }
  return out;
}

// A list in the published layout: comments, "#$", "#@", entries with a trailing comment, "#h".
std::string BuildList(const std::string& updated, const std::string& expires,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = "# a leap-seconds list\n#\n";
  // The hash input is the update and expiry digits, then each entry's seconds and offset, joined
  // with no separators. An omitted "#$" or "#@" line adds nothing, so the hash still matches what
  // is present.
  std::string hashed = updated + expires;
  if (!updated.empty()) text += "#$\t" + updated + "\n";
  if (!expires.empty()) text += "#@\t" + expires + "\n";
  for (const auto& [seconds, offset] : entries) {
    text += seconds + "\t" + offset + "\t# an entry\n";
    hashed += seconds + offset;
  }
  return text + "#h\t" + Sha1Words(hashed) + "\n";
}

std::string Ntp(int64_t unix) { return std::to_string(unix + kNtpToUnix); }

TEST(LeapSecondsList, TzdataCopyReadsAsPublished) {
  LeapSecondsInfo info;
  // With k2026Jan1 as the current time, the newest past entry is current. A nextLeapTime of 0
  // means no leap is scheduled.
  ASSERT_EQ(cw::ParseLeapSecondsList(TzdataList(), k2026Jan1, info), LeapListVerdict::Valid);
  EXPECT_EQ(info.currentLeapTime, k2017Jan1);
  EXPECT_EQ(info.currentOffset, 37u);
  EXPECT_EQ(info.nextLeapTime, 0);
  EXPECT_EQ(cw::LeapListSummary(info),
            "Last updated:     2025-07-07\n"
            "File expires:     2026-06-28\n"
            "Last leapsecond:  2016-12-31 23:59:60, TAI-UTC offset 37\n"
            "Next leapsecond:  Not scheduled yet\n");

  // Judged at a later time past the file's expiry, the same text is Expired.
  EXPECT_EQ(cw::ParseLeapSecondsList(TzdataList(), k2026Dec13, info), LeapListVerdict::Expired);
  EXPECT_EQ(cw::LeapListStatus(LeapListVerdict::Expired), 1931u);
  EXPECT_EQ(cw::LeapListMessage(LeapListVerdict::Expired), "Error 1931: file on server has expired\n");
}

TEST(LeapSecondsList, AnyChangedDigitFailsTheHash) {
  std::string text = TzdataList();
  // The 1999 entry's offset 32 -> 33 would still be in order; the hash alone catches it.
  for (const char* from : {"3124137600      32", "#$\t3960835200", "#@\t3991593600"}) {
    std::string changed = text;
    size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Flipping the low bit of the last matched character turns a digit into its neighbour ('2' to
    // '3', '0' to '1'), so exactly one hashed digit changes.
    changed[at + std::string(from).size() - 1] ^= 1;
    LeapSecondsInfo info;
    EXPECT_EQ(cw::ParseLeapSecondsList(changed, k2026Jan1, info), LeapListVerdict::HashMismatch) << from;
  }
  // With no "#h" line at all, the result is a mismatch rather than Malformed.
  std::string noHash = text.substr(0, text.find("#h"));
  LeapSecondsInfo info;
  EXPECT_EQ(cw::ParseLeapSecondsList(noHash, k2026Jan1, info), LeapListVerdict::HashMismatch);
  EXPECT_EQ(cw::LeapListMessage(LeapListVerdict::HashMismatch), "Error 2013: file hash does not match\n");
}

TEST(LeapSecondsList, HashWordsWithoutLeadingZerosMatch) {
  // Older lists print each hash word without its leading zeros: pick a list whose hash has one.
  std::string text;
  // Tries expiries one day apart until the hash line holds " 0", meaning some word starts with a
  // zero. If none does, the assert below fails.
  for (int64_t day = 1; text.empty() && day < 400; ++day) {
    std::string candidate = BuildList(Ntp(k2017Jan1), Ntp(k2026Jan1 + day * 86400), {{Ntp(k2017Jan1), "37"}});
    if (candidate.find(" 0", candidate.find("#h")) != std::string::npos) text = candidate;
  }
  ASSERT_FALSE(text.empty());
  size_t at = text.find("#h");
  std::string stripped = "#h";
  // Each word is reprinted with %lx, so "0a1b2c3d" becomes "a1b2c3d", and the tab after "#h"
  // becomes a space.
  std::istringstream words(text.substr(at + 2));
  for (std::string w; words >> w;) {
    char hex[16];
    snprintf(hex, sizeof hex, " %lx", std::stoul(w, nullptr, 16));
    stripped += hex;
  }
  std::string crlf;
  // Turning every newline into CRLF makes the same case cover CRLF line endings.
  for (char c : text.substr(0, at) + stripped + "\n") crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  LeapSecondsInfo info;
  EXPECT_EQ(cw::ParseLeapSecondsList(crlf, k2026Jan1, info), LeapListVerdict::Valid) << crlf;
}

// The four expected times and offsets are compared only when the verdict is Valid.
struct ListCase {
  const char* what;
  std::string text;
  LeapListVerdict verdict;
  int64_t currentLeap;
  uint32_t currentOffset;
  int64_t nextLeap;
  uint32_t nextOffset;
};

TEST(LeapSecondsList, Rules) {
  const int64_t day = 86400;
  const std::string upd = Ntp(k2026Jan1 - 10 * day), exp = Ntp(k2026Jan1 + 100 * day);
  // Two future leaps, 30 and 60 days ahead, both inside the window from upd (10 days back) to exp
  // (100 days ahead).
  const int64_t f1 = k2026Jan1 + 30 * day, f2 = k2026Jan1 + 60 * day;
  // With the NTP offset added this is 4408988800, above 4294967296, so it needs more than 32 bits.
  const int64_t past2036 = 2200000000;  // NTP seconds above 2^32
  // Together these cases require offsets that move by exactly one per entry (36 after 37 passes,
  // 35 then 37 fails), strictly rising times, at least one past entry, both header lines, expiry
  // after update, and numbers within their widths. An entry with seconds 0 is dropped together
  // with its offset.
  const ListCase cases[] = {
      {"future entries out of order",
       BuildList(upd, exp, {{Ntp(k2017Jan1), "37"}, {Ntp(f2), "39"}, {Ntp(f1), "38"}}),
       LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"two future entries: the nearer is next",
       BuildList(upd, exp, {{Ntp(k2017Jan1), "37"}, {Ntp(f1), "38"}, {Ntp(f2), "39"}}),
       LeapListVerdict::Valid, k2017Jan1, 37, f1, 38},
      {"a negative leap second", BuildList(upd, exp, {{Ntp(k2017Jan1), "37"}, {Ntp(f1), "36"}}),
       LeapListVerdict::Valid, k2017Jan1, 37, f1, 36},
      {"expiry past 2036", BuildList(upd, Ntp(past2036), {{Ntp(k2017Jan1), "37"}}),
       LeapListVerdict::Valid, k2017Jan1, 37, 0, 0},
      {"no #$", BuildList("", exp, {{Ntp(k2017Jan1), "37"}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"no #@", BuildList(upd, "", {{Ntp(k2017Jan1), "37"}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"no entry", BuildList(upd, exp, {}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"only future entries", BuildList(upd, exp, {{Ntp(f1), "38"}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"missing offset", BuildList(upd, exp, {{Ntp(k2017Jan1), ""}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"offset 0", BuildList(upd, exp, {{Ntp(k2017Jan1), "0"}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"offsets step by 2", BuildList(upd, exp, {{Ntp(k2017Jan1 - day), "35"}, {Ntp(k2017Jan1), "37"}}),
       LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"same time twice", BuildList(upd, exp, {{Ntp(k2017Jan1), "36"}, {Ntp(k2017Jan1), "37"}}),
       LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"expiry before update", BuildList(exp, upd, {{Ntp(k2017Jan1), "37"}}), LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"seconds beyond 64 bits", BuildList(upd, "99999999999999999999999", {{Ntp(k2017Jan1), "37"}}),
       LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"offset beyond 32 bits", BuildList(upd, exp, {{Ntp(k2017Jan1), "4294967296"}}),
       LeapListVerdict::Malformed, 0, 0, 0, 0},
      {"a zero entry is skipped", BuildList(upd, exp, {{"0", "10"}, {Ntp(k2017Jan1), "37"}}),
       LeapListVerdict::Valid, k2017Jan1, 37, 0, 0},
      {"empty text", "", LeapListVerdict::Malformed, 0, 0, 0, 0},
  };
  for (const ListCase& c : cases) {
    LeapSecondsInfo info;
    EXPECT_EQ(cw::ParseLeapSecondsList(c.text, k2026Jan1, info), c.verdict) << c.what;
    // The fields of info are not checked after a failed parse.
    if (c.verdict != LeapListVerdict::Valid) continue;
    EXPECT_EQ(info.currentLeapTime, c.currentLeap) << c.what;
    EXPECT_EQ(info.currentOffset, c.currentOffset) << c.what;
    EXPECT_EQ(info.nextLeapTime, c.nextLeap) << c.what;
    EXPECT_EQ(info.nextOffset, c.nextOffset) << c.what;
  }
}

TEST(LeapSecondsList, NextLeapLine) {
  LeapSecondsInfo info;
  info.lastUpdate = k2017Jan1;
  info.expiry = 2200000000;  // 2039
  info.currentLeapTime = k2017Jan1;
  info.currentOffset = 37;
  info.nextLeapTime = 1782864000;  // 2026-07-01
  info.nextOffset = 38;
  // The summary is built from the fields alone, with no parse. A leap at instant T prints as
  // 23:59:60 of the day before T.
  EXPECT_EQ(cw::LeapListSummary(info),
            "Last updated:     2017-01-01\n"
            "File expires:     2039-09-18\n"
            "Last leapsecond:  2016-12-31 23:59:60, TAI-UTC offset 37\n"
            "Next leapsecond:  2026-06-30 23:59:60, TAI-UTC offset 38\n");
}

}  // namespace
