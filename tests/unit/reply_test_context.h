#pragma once
// A reply-display context with plain stand-ins for the machine's date, address and status texts.
#include <string>

#include "commands/command_reply.h"
#include "common/byte_io.h"
#include "common/print.h"

namespace cwtest {

inline constexpr uint32_t kLocalSerial = 0xCAFE0001;

inline cw::ReplyContext Context(uint8_t type) {
  cw::ReplyContext c;
  c.messageType = type;
  c.localSerial = kLocalSerial;
  c.formatUnixUtc = [](uint32_t s) { return "U" + std::to_string(s); };
  c.addressText = [](std::span<const uint8_t> a) {
    if (a.size() >= 8 && a[0] == 2) return cw::Format("%u.%u.%u.%u", a[4], a[5], a[6], a[7]);
    return std::string("v6-address");
  };
  c.statusText = [](uint32_t s) { return "status-text-" + std::to_string(s); };
  return c;
}

inline void PutText(cw::ByteWriter& w, size_t at, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) w.setU8(at + i, static_cast<uint8_t>(s[i]));
}

inline void PutUtf16(cw::ByteWriter& w, size_t at, const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) w.setU16(at + 2 * i, static_cast<uint16_t>(s[i]));
}

// The header line for responder "peer": "\npeer: " padded to 30 characters.
inline const std::string kPeerHeader = "\npeer: " + std::string(23, ' ');

}  // namespace cwtest
