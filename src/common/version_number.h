#pragma once
// Build numbers derived from version texts such as "5.2.b.20240101".
#include <cstdint>
#include <string_view>

namespace cw {

// The generation (digit before the first '.' times 10 plus the digit after it: "5.2" gives 52);
// 0 when the text has no such digits.
uint32_t VersionGeneration(std::string_view version);

// Generation × 100000000 plus the decimal number after the last '.', when the generation is 31 or
// more ("5.2.b.20200728" gives 5220200728); otherwise 0.
uint64_t BuildNumberFromVersion(std::string_view version);

// <0, 0 or >0 as version text `a` is older than, the same as or newer than `b`: runs of digits
// compare as numbers ("10.0" is newer than "5.2", "4.10" newer than "4.9"), everything else
// letter by letter without case; a text that is a prefix of the other is the older.
int CompareVersionTexts(std::string_view a, std::string_view b);

}  // namespace cw
