#include "common/version_number.h"

namespace cw {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

uint32_t VersionGeneration(std::string_view version) {
  size_t dot = version.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= version.size()) return 0;
  char major = version[dot - 1];
  char minor = version[dot + 1];
  if (!IsDigit(major) || !IsDigit(minor)) return 0;
  return static_cast<uint32_t>(major - '0') * 10u + static_cast<uint32_t>(minor - '0');
}

uint64_t BuildNumberFromVersion(std::string_view version) {
  uint32_t generation = VersionGeneration(version);
  if (generation < 31) return 0;
  size_t last = version.rfind('.');
  uint64_t number = 0;
  // Digits beyond thirteen are ignored so that the sum cannot overflow.
  for (size_t i = last + 1; i < version.size() && IsDigit(version[i]); ++i) {
    if (number > 1000000000000ull) break;
    number = number * 10 + static_cast<uint64_t>(version[i] - '0');
  }
  return uint64_t{generation} * 100000000ull + number;
}

}  // namespace cw
