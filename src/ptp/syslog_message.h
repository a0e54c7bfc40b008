#pragma once
// A received syslog datagram made ready for the terminal, kept pure: its priority number, the
// colour that number chooses, whether its sender is shown, and the text wrapped into lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// The receive buffer: longer datagrams are shown cut to this length.
inline constexpr size_t kSyslogBufferSize = 2048;

// The decimal number after the first character (the '<' of "<PRI>"): at most nine digits, read
// only within the text; 0 when there is none.
uint32_t SyslogPriority(std::string_view text);

// Console colour value for a priority number: below 28 light red, 28 yellow, 30 and 31 normal,
// any other bright white. The raw number is compared, facility included.
uint16_t SyslogColour(uint32_t priority);

// Which senders the listener shows; an IPv4-mapped IPv6 sender counts as IPv4.
bool SyslogSenderShown(bool senderIsIpv4, bool showIpv4, bool showIpv6);

// The text split into words at spaces and tabs, each word made safe to show, laid out from
// column 4 so that no line passes column 78 unless it holds one longer word alone. Every word is
// followed by a space; lines are joined by "\n    ".
std::string WrapSyslogText(std::string_view text);

}  // namespace cw
