/*
 * Pure helpers that turn a raw syslog datagram into terminal text: the priority digits after '<',
 * a colour for them, a sender-family filter and a word wrapper. They keep no state, so calls can
 * come in any order.
 */
#include "ptp/syslog_message.h"

#include "common/peer_text.h"
#include "os/console.h"

namespace cw {

namespace {
constexpr size_t kIndent = 4;
constexpr size_t kLastColumn = 78;
constexpr size_t kMaxPriorityDigits = 9;
}  // namespace

// Starts at index 1 to skip the '<' and stops at the first non-digit. So "<13>" gives 13, while
// "<>" or text with no digits gives 0. Nine digits keep the value below 10^9, within uint32_t.
uint32_t SyslogPriority(std::string_view text) {
  uint32_t value = 0;
  for (size_t i = 1; i < text.size() && i <= kMaxPriorityDigits; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

uint16_t SyslogColour(uint32_t priority) {
  if (priority < 28) return os::kColourError;
  if (priority == 28) return os::kColourWarning;
  if (priority == 30 || priority == 31) return os::kColourNormal;
  return os::kColourHeading;
}

bool SyslogSenderShown(bool senderIsIpv4, bool showIpv4, bool showIpv6) {
  // No family chosen means both, so with neither flag set every sender is shown.
  if (!showIpv4 && !showIpv6) showIpv4 = showIpv6 = true;
  return senderIsIpv4 ? showIpv4 : showIpv6;
}

std::string WrapSyslogText(std::string_view text) {
  std::string out;
  size_t column = kIndent;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ' || text[pos] == '\t') {
      ++pos;
      continue;
    }
    size_t end = text.find_first_of(" \t", pos);
    if (end == std::string_view::npos) end = text.size();
    // Each word passes through PeerText before it is measured, so the width counted is that of the
    // text as shown.
    std::string word = PeerText(std::string(text.substr(pos, end - pos)));
    pos = end;
    // A word too long for any line starts a line of its own rather than leaving an empty one.
    if (column + word.size() > kLastColumn && column > kIndent) {
      out += "\n    ";
      column = kIndent;
    }
    out += word;
    out += ' ';
    column += word.size() + 1;
  }
  return out;
}

}  // namespace cw
