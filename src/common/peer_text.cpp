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

std::string Shown(const std::string& text, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      const bool layout = keepLayout && (b == '\t' || b == '\r' || b == '\n');
      out += IsControl(b) && !layout ? '?' : text[i];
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

// Where a UTF-8 sequence that the text's end cuts short starts (text.size() when none is cut).
size_t CutSequenceStart(const std::string& text) {
  const size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(text[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

std::string PeerText(std::string text) { return Shown(text, false); }

std::string PeerTextStream::Take(std::string_view piece) {
  pending_.append(piece);
  const size_t cut = CutSequenceStart(pending_);
  std::string out = Shown(pending_.substr(0, cut), true);
  pending_.erase(0, cut);
  return out;
}

std::string PeerTextStream::Flush() {
  std::string out = pending_.empty() ? "" : "?";
  pending_.clear();
  return out;
}

}  // namespace cw
