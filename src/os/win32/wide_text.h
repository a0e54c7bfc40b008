#pragma once
// UTF-8 <-> UTF-16 for the wide Windows calls (Windows side only). The program's own text is
// UTF-8; the system's W functions take UTF-16.
#include <string>
#include <string_view>

namespace os::win32 {

// false when the text is not valid UTF-8 (nothing is substituted).
bool ToWide(std::string_view utf8, std::wstring& out);
// Unpaired surrogates become U+FFFD rather than failing: this is text the system gave us.
std::string ToUtf8(std::wstring_view wide);

}  // namespace os::win32
