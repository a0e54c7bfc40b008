/*
 * Converts between UTF-16LE byte buffers and UTF-8 strings. Decoding walks the code units with
 * NextCodePoint, which pairs surrogates and turns a lone one into U+FFFD, and AppendUtf8 writes
 * each code point. Encoding walks the UTF-8 with NextUtf8, which lets any malformed byte stand for
 * itself, and splits code points above U+FFFF into surrogate pairs. No state is kept between
 * calls.
 */
#include "os/utf16_text.h"

namespace cw {
namespace {

// Picks 1 to 4 bytes by range; e.g. U+00E9 gives 0xC3 0xA9 (0xC0|0x03, 0x80|0x29). NextCodePoint
// never yields more than 0x10FFFF, so four bytes always suffice.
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

// The code point starting at unit i, moving i past it (two units for a surrogate pair).
uint32_t NextCodePoint(std::span<const uint8_t> bytes, size_t& i) {
  const size_t units = bytes.size() / 2;
  // Little-endian: the low byte comes first.
  const auto unit = [&](size_t k) { return static_cast<uint32_t>(bytes[2 * k] | bytes[2 * k + 1] << 8); };
  uint32_t cp = unit(i++);
  // A high surrogate joins only a following low one; e.g. D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600.
  if (cp >= 0xD800 && cp <= 0xDBFF && i < units && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF)
    return 0x10000 + ((cp - 0xD800) << 10) + (unit(i++) - 0xDC00);
  return (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp;
}

// The code point of the UTF-8 sequence at text[i], moving i past it; a byte that does not start
// a valid, shortest-form sequence stands for itself.
uint32_t NextUtf8(std::string_view text, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t c = b(i);
  const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len > 1 && i + len <= text.size()) {
    // The lead byte keeps its low 7-len bits: 5 for two bytes, 4 for three, 3 for four.
    uint32_t cp = c & (0xFFu >> (len + 1));
    bool ok = true;
    for (size_t k = 1; k < len && ok; ++k) {
      ok = (b(i + k) & 0xC0) == 0x80;
      cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below kShortest[2]), values past U+10FFFF and
    // encoded surrogates; any of these falls through to the single-byte path.
    if (ok && cp >= kShortest[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      i += len;
      return cp;
    }
  }
  ++i;
  return c;
}

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() / 2;) {
    uint32_t cp = NextCodePoint(bytes, i);
    // A NUL code unit ends the text even when more bytes follow it.
    if (cp == 0) break;
    std::string one;
    AppendUtf8(one, cp);
    // A character that would pass maxBytes is dropped whole rather than split, and conversion
    // stops there.
    if (out.size() + one.size() > maxBytes) break;
    out += one;
  }
  return out;
}

std::string Utf16LeToUtf8All(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() / 2;) AppendUtf8(out, NextCodePoint(bytes, i));
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text) {
  std::vector<uint8_t> out;
  const auto unit = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextUtf8(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace cw
