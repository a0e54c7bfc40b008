// Any Discover Master reply through the name reader and the peer-text filter the sync command
// shows it with: at most 127 characters, and nothing that could drive the terminal or forge a
// line (no C0 byte, DEL, raw C1 byte outside a UTF-8 sequence, or UTF-8 C1/separator/bidi control).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/sync_request.h"
#include "common/peer_text.h"

namespace {

bool Forbidden(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = cw::MasterNameFromReply(std::span<const uint8_t>(data, size));
  if (name.size() >= cw::kMasterNameCapacity) __builtin_trap();
  const std::string shown = cw::PeerText(name);
  for (size_t i = 0; i < shown.size();) {
    const auto b = static_cast<unsigned char>(shown[i]);
    if (b < 0x80) {
      if (Forbidden(b)) __builtin_trap();
      ++i;
      continue;
    }
    // A well-formed 2- or 3-byte sequence must not be a control; a stray byte must not be C1.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < shown.size() && (shown[i + 1] & 0xC0) == 0x80) {
      if (Forbidden((b & 0x1Fu) << 6 | (static_cast<unsigned char>(shown[i + 1]) & 0x3Fu))) __builtin_trap();
      i += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && i + 2 < shown.size() && (shown[i + 1] & 0xC0) == 0x80 &&
        (shown[i + 2] & 0xC0) == 0x80) {
      const uint32_t cp = (b & 0x0Fu) << 12 | (static_cast<unsigned char>(shown[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(shown[i + 2]) & 0x3Fu);
      if (cp >= 0x800 && Forbidden(cp)) __builtin_trap();
      i += 3;
      continue;
    }
    if (b <= 0x9F && !(i > 0 && static_cast<unsigned char>(shown[i - 1]) >= 0xC0)) {
      // A continuation byte on its own is only allowed inside a longer (4-byte) sequence.
      size_t lead = i;
      while (lead > 0 && (static_cast<unsigned char>(shown[lead - 1]) & 0xC0) == 0x80 && i - lead < 3) --lead;
      if (lead == 0 || static_cast<unsigned char>(shown[lead - 1]) < 0xF0) __builtin_trap();
    }
    ++i;
  }
  return 0;
}
