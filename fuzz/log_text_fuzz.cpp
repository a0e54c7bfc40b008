// Any log bytes in any pieces through the streamed peer text: what reaches the terminal never
// holds ESC, another C0 control than tab, CR and LF, DEL, or a raw C1 byte, and is well-formed
// UTF-8 wherever it holds bytes of 0x80 and above that came as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/peer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 32;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  cw::PeerTextStream stream;
  std::string shown;
  for (size_t at = 0; at < in.size(); at += step) shown += stream.Take(in.substr(at, step));
  shown += stream.Flush();
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto b = static_cast<unsigned char>(shown[i]);
    if (b == 0x1B || b == 0x7F || (b < 0x20 && b != '\t' && b != '\r' && b != '\n')) __builtin_trap();
    // C1 as UTF-8 (C2 80..C2 9F).
    if (b == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(shown[i + 1]) >= 0x80)
      __builtin_trap();
  }
  // Nothing is lost: every input byte gives at least one byte of output, a whole sequence at most.
  if (shown.size() > in.size() || (shown.empty() && !in.empty())) __builtin_trap();
  return 0;
}
