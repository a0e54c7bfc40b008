#include "common/peer_text.h"

#include <cstddef>
#include <cstdint>

namespace cw {

namespace {

bool IsControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the byte does
// not start one (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string PeerText(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += IsControl(b) ? '?' : text[i];
      ++i;
      continue;
    }
    uint32_t cp = 0;
    if (size_t n = Utf8Sequence(text, i, cp)) {
      if (IsControl(cp))
        out += '?';
      else
        out.append(text, i, n);
      i += n;
      continue;
    }
    // Not UTF-8: a single byte of some 8-bit text, where 0x80-0x9F are the C1 controls.
    out += b <= 0x9F ? '?' : text[i];
    ++i;
  }
  return out;
}

}  // namespace cw
