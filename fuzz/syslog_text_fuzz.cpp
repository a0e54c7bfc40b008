// Any datagram a sender may put on port 514: its priority number and its wrapped, made-safe text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ptp/syslog_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (cw::SyslogPriority(text) > 999999999u) __builtin_trap();
  (void)cw::SyslogColour(cw::SyslogPriority(text));
  const std::string wrapped = cw::WrapSyslogText(text);
  // Lines are "    "-indented after the first; only a line holding one long word may pass column 78.
  size_t start = 0;
  for (bool first = true;; first = false) {
    size_t end = wrapped.find('\n', start);
    std::string_view line(wrapped.data() + start, (end == std::string::npos ? wrapped.size() : end) - start);
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    }
    const size_t column = (first ? 4 : 0) + line.size();
    if (column > 79 && line.find(' ', first ? 0 : 4) != line.size() - 1) __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
