/*
 * Decodes little-endian UTF-16 bytes into UTF-8. The converter reads code units, joins a high/low
 * surrogate pair into one code point and turns a lone surrogate into U+FFFD. AppendUtf8 then
 * encodes each code point into a scratch string, so the byte limit is checked against whole
 * characters.
 */
#include "common/utf16_text.h"

namespace cw {
namespace {

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it gives 0xC3 0xA9. A joined
// surrogate pair never exceeds 0x10FFFF, so four bytes always suffice.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes, size_t maxBytes) {
  std::string out;
  // An odd trailing byte is ignored.
  const size_t units = bytes.size() / 2;
  const auto unit = [&](size_t i) {
    return static_cast<uint32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = unit(i);
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // Worked example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    std::string one;
    AppendUtf8(one, cp);
    // Stopping here, rather than skipping, keeps the result a prefix of the text. A maxBytes of 0
    // gives an empty string.
    if (out.size() + one.size() > maxBytes) break;
    out += one;
  }
  return out;
}

}  // namespace cw
