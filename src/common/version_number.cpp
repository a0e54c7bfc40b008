/*
 * Reads version texts in two ways. CompareVersionTexts walks both texts in step: where both
 * positions hold digits, DigitRun takes each whole run, and any other character is compared
 * singly. BuildNumberFromVersion starts from VersionGeneration and adds the digits after the last
 * dot.
 */
#include "common/version_number.h"

namespace cw {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The run of digits at `at`, without its leading zeros; `at` moves past the run.
std::string_view DigitRun(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] == '0' && at + 1 < text.size() && IsDigit(text[at + 1])) ++at;
  // The skip stops at the last digit, so "007" gives "7" and "000" gives "0", never an empty run.
  const size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return text.substr(start, at - start);
}
}  // namespace

int CompareVersionTexts(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::string_view x = DigitRun(a, i);
      const std::string_view y = DigitRun(b, j);
      // Leading zeros are gone, so the longer run is the larger number: "10" against "9" is 2
      // digits against 1, giving 1. "007" and "7" compare equal, and the walk goes on.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
      continue;
    }
    // A digit facing a non-digit is compared as a lowercased byte, like letters.
    const auto x = static_cast<unsigned char>(Lower(a[i++]));
    const auto y = static_cast<unsigned char>(Lower(b[j++]));
    if (x != y) return x < y ? -1 : 1;
  }
  const bool aLeft = i < a.size(), bLeft = j < b.size();
  return aLeft == bLeft ? 0 : aLeft ? 1 : -1;
}

uint32_t VersionGeneration(std::string_view version) {
  size_t dot = version.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= version.size()) return 0;
  // Only the single character on each side of the first dot counts.
  char major = version[dot - 1];
  char minor = version[dot + 1];
  if (!IsDigit(major) || !IsDigit(minor)) return 0;
  return static_cast<uint32_t>(major - '0') * 10u + static_cast<uint32_t>(minor - '0');
}

uint64_t BuildNumberFromVersion(std::string_view version) {
  uint32_t generation = VersionGeneration(version);
  // For example, "3.0.1" has generation 30 and gives 0.
  if (generation < 31) return 0;
  // The generation check above guarantees a dot, so rfind never returns npos here.
  size_t last = version.rfind('.');
  uint64_t number = 0;
  // Digits beyond thirteen are ignored so that the sum cannot overflow.
  for (size_t i = last + 1; i < version.size() && IsDigit(version[i]); ++i) {
    if (number > 1000000000000ull) break;
    number = number * 10 + static_cast<uint64_t>(version[i] - '0');
  }
  // Worked example: "3.1.7" gives 31 × 100000000 + 7 = 3100000007.
  return uint64_t{generation} * 100000000ull + number;
}

}  // namespace cw
