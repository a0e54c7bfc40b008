#pragma once
// Case-insensitive comparisons of narrow (ASCII) text, as switch and command names compare.
#include <cstddef>
#include <string_view>

namespace cw {

char AsciiLower(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// True when the first n characters of both are equal; a text shorter than n only matches a text
// of the same length (strnicmp semantics).
bool EqualsNoCaseN(std::string_view a, std::string_view b, size_t n);
bool ContainsNoCase(std::string_view text, std::string_view part);
// <0, 0 or >0 like strcmp with letters compared as lower case (the order of _stricmp), as
// version texts are compared.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace cw
