/*
 * ParseAdjustmentArgument reads the flag after the comma first and the value before it second,
 * filling one AdjustmentRequest whose error names the part that failed. The value forms rely on
 * Offset, which adds or subtracts in 64 bits from the start-up adjustment, from zero or from the
 * start-up increment. Offset takes its digits from ReadAutoBaseNumber.
 */
#include "clock/adjustment_argument.h"

#include <cctype>

#include "common/text_compare.h"

namespace cw {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base used, so any other character ends a run of digits.
  return 99;
}

// The flag after the first comma; the start-up flag without a comma.
bool ReadFlag(std::string_view text, bool startupFlag, bool& disabled) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    disabled = startupFlag;
    return true;
  }
  char c = comma + 1 < text.size() ? text[comma + 1] : '\0';
  // Only the first character after the comma counts: "x,False" and "x,f" are the same, and a bare
  // "x," fails.
  if (std::string_view("0EFNefn").find(c) != std::string_view::npos && c != '\0') {
    disabled = false;
    return true;
  }
  if (std::string_view("1DTYdty").find(c) != std::string_view::npos && c != '\0') {
    disabled = true;
    return true;
  }
  return false;
}

// base ± n in 64 bits; false when the sum leaves 1..2^32-1.
bool Offset(uint64_t base, char sign, std::string_view digits, uint32_t& out) {
  uint64_t n = 0;
  size_t used = 0;
  // The characters after the digits, including the ",flag" part, are ignored: "0x10,1" gives 16.
  if (!ReadAutoBaseNumber(digits, n, used)) return false;
  uint64_t value;
  if (sign == '+') {
    // With base 0 this is the plain-number form: "5" gives 5, and "0" is refused by the zero check
    // below. The minus branch refuses n >= base, so the difference stays positive.
    if (n > UINT32_MAX) return false;
    value = base + n;
  } else {
    if (n >= base) return false;
    value = base - n;
  }
  if (value == 0 || value > UINT32_MAX) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool ReadValue(std::string_view text, const os::TimeAdjustment& startup, uint32_t& out) {
  if (text.empty()) return false;
  if (text[0] == '+' || text[0] == '-') return Offset(startup.adjustment, text[0], text.substr(1), out);
  if (std::isdigit(static_cast<unsigned char>(text[0]))) return Offset(0, '+', text, out);
  constexpr std::string_view kDefault = "default";
  if (!StartsWithNoCase(text, kDefault)) return false;
  std::string_view rest = text.substr(kDefault.size());
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
    return Offset(startup.increment, rest[0], rest.substr(1), out);
  // Plain "default" copies the start-up increment and is refused when that increment is 0.
  if (startup.increment == 0) return false;
  out = startup.increment;
  return true;
}

}  // namespace

bool ReadAutoBaseNumber(std::string_view text, uint64_t& value, size_t& used) {
  value = 0;
  used = 0;
  unsigned base = 10;
  size_t i = 0;
  // "0x" must have a hex digit after it, or the text is read as octal: "0xg" gives 0 with used 1,
  // "0x1F" gives 31, "017" gives 15, and "08" gives 0 with used 1.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2]) < 16) {
    base = 16;
    i = 2;
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  size_t first = i;
  for (; i < text.size() && DigitValue(text[i]) < static_cast<int>(base); ++i) {
    uint64_t digit = static_cast<uint64_t>(DigitValue(text[i]));
    // The check comes before the multiply, so value * base + digit never passes UINT64_MAX.
    if (value > (UINT64_MAX - digit) / base) return false;
    value = value * base + digit;
  }
  if (i == first) return false;
  used = i;
  return true;
}

AdjustmentRequest ParseAdjustmentArgument(std::string_view text, const os::TimeAdjustment& startup) {
  AdjustmentRequest request;
  // The flag is read first, so a bad flag is the error reported even when the value is bad too.
  if (!ReadFlag(text, startup.disabled, request.disabled)) {
    request.error = AdjustmentArgumentError::Flag;
    return request;
  }
  if (!ReadValue(text, startup, request.adjustment)) request.error = AdjustmentArgumentError::Value;
  return request;
}

}  // namespace cw
