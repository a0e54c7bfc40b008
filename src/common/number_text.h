#pragma once
// Numbers typed by people or read from settings: the one parser for them.
#include <cstdint>
#include <string_view>

namespace cw {

// An unsigned 32-bit number: decimal, "0x" hexadecimal or leading-0 octal (automatic base), or
// decimal only. The whole text must be the number; false for anything else (signs and blanks
// included), an empty text or a value above 0xFFFFFFFF.
bool ParseUnsigned(std::string_view text, bool decimalOnly, uint32_t& out);

}  // namespace cw
