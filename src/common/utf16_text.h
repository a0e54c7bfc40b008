#pragma once
// UTF-16LE text from a wire record, as UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cw {

// Stops at the first NUL code unit or the end of the bytes; an unpaired surrogate becomes
// U+FFFD; the result is cut at a character boundary to at most `maxBytes` bytes.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes, size_t maxBytes);

}  // namespace cw
