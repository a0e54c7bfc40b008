/*
 * Parses a whole string as an unsigned number, in decimal or in a base detected from its prefix,
 * up to a maximum the caller gives. Malformed text is reported apart from well-formed values that
 * are too large. ParseUnsigned narrows the result to 32 bits.
 */
#include "common/number_text.h"

namespace cw {

ParsedNumber ParseNumber(std::string_view text, NumberBase base, uint64_t max, uint64_t& out) {
  uint64_t radix = 10;
  // Only Automatic looks at the prefix: "0x1F" is hexadecimal 31 and "017" is octal 15. A lone "0"
  // stays decimal because the size must exceed 1.
  if (base == NumberBase::Automatic && text.size() > 1 && text[0] == '0') {
    if (text[1] == 'x' || text[1] == 'X') {
      radix = 16;
      text.remove_prefix(2);
    } else {
      radix = 8;
      text.remove_prefix(1);
    }
  }
  // This also rejects "0x" with nothing after it.
  if (text.empty()) return ParsedNumber::Malformed;
  uint64_t value = 0;
  bool tooLarge = false;
  for (char c : text) {
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint64_t>(c - 'A' + 10);
    else return ParsedNumber::Malformed;
    // Hex letters in a decimal or octal number, and 8 or 9 in an octal one, end up here.
    if (digit >= radix) return ParsedNumber::Malformed;
    // Past the maximum the digits are still checked: "99999999999x" is malformed, not too large.
    if (tooLarge || digit > max || value > (max - digit) / radix) {
      tooLarge = true;
      continue;
    }
    value = value * radix + digit;
  }
  if (tooLarge) return ParsedNumber::TooLarge;
  out = value;
  return ParsedNumber::Ok;
}

bool ParseUnsigned(std::string_view text, bool decimalOnly, uint32_t& out) {
  uint64_t value = 0;
  if (ParseNumber(text, decimalOnly ? NumberBase::Decimal : NumberBase::Automatic, 0xFFFFFFFFu, value) !=
      ParsedNumber::Ok) {
    return false;
  }
  // The cast is exact because the maximum passed was 0xFFFFFFFF.
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace cw
