#pragma once
// UTF-16LE text (wire records, registry data) to and from UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cw {

// Stops at the first NUL code unit or the end of the bytes; an unpaired surrogate becomes
// U+FFFD; the result is cut at a character boundary to at most `maxBytes` bytes.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes, size_t maxBytes);

// Every code unit, NULs included (multi-strings keep their separators); an unpaired surrogate
// becomes U+FFFD and an odd last byte is dropped.
std::string Utf16LeToUtf8All(std::span<const uint8_t> bytes);

// UTF-8 to UTF-16LE bytes. A byte that does not start a valid UTF-8 sequence stands for itself
// (U+0000..U+00FF), so no text is ever dropped.
std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text);

}  // namespace cw
