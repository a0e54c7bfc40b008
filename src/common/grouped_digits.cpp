/*
 * Turns an unsigned count into its decimal digits with a comma before every third digit counted
 * from the right.
 */
#include "common/grouped_digits.h"

namespace cw {

std::string GroupedDigits(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three; for 1234567 that is
    // before indices 1 and 4, giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace cw
