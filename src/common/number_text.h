#pragma once
// Numbers typed by people or read from settings: the one parser for them.
#include <cstdint>
#include <string_view>

namespace cw {

enum class NumberBase : uint8_t {
  Automatic,  // decimal, "0x" hexadecimal or leading-0 octal
  Decimal,
};

enum class ParsedNumber : uint8_t {
  Ok,
  Malformed,  // empty, a sign, a blank, a digit outside the base, anything after the number
  TooLarge,   // a well-formed number above the maximum
};

// The whole text must be the number; `out` is set only when the result is Ok.
ParsedNumber ParseNumber(std::string_view text, NumberBase base, uint64_t max, uint64_t& out);

// An unsigned 32-bit number (automatic base, or decimal only); false for anything else.
bool ParseUnsigned(std::string_view text, bool decimalOnly, uint32_t& out);

}  // namespace cw
