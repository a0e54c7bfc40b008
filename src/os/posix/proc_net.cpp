/*
 * Parses /proc/net multicast and anycast listings into ProcNetAddress entries, using the line and
 * word splitters from host_files. ParseIgmp carries the index and device of the last device line
 * into the indented group lines that follow it. ParseIpv6Table reads each line on its own. A line
 * that does not parse is skipped without ending the parse.
 */
#include "os/posix/proc_net.h"

#include <charconv>
#include <cstring>

#include "os/posix/host_files.h"

namespace os::posix {

namespace {

bool ParseIndex(std::string_view word, int32_t& out) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  // The whole word must be a positive number: "3x", "0" and "-1" all fail.
  return ec == std::errc{} && end == word.data() + word.size() && out > 0;
}

bool HexByte(char high, char low, uint8_t& out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int h = digit(high), l = digit(low);
  if (h < 0 || l < 0) return false;
  // For example, 'e' and '0' give 0xE0.
  out = static_cast<uint8_t>(h << 4 | l);
  return true;
}

bool HexBytes(std::string_view hex, uint8_t* out, size_t count) {
  // Exactly two digits per byte are required, so a 31-digit IPv6 field is rejected.
  if (hex.size() != 2 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!HexByte(hex[2 * i], hex[2 * i + 1], out[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<ProcNetAddress> ParseIgmp(std::string_view text) {
  std::vector<ProcNetAddress> out;
  int32_t index = 0;
  std::string device;
  for (std::string_view line : SplitLines(text, 512)) {
    std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) continue;
    if (line.front() != ' ' && line.front() != '\t') {
      // A device line, or the heading ("Idx Device ..."), which leaves no device selected.
      if (words.size() < 2 || !ParseIndex(words[0], index)) {
        // Resetting the index makes the group lines under a heading or an unparsable device line
        // be skipped.
        index = 0;
        continue;
      }
      std::string_view name = words[1];
      if (!name.empty() && name.back() == ':') name.remove_suffix(1);
      // Device names are cut to 16 characters.
      device.assign(name.substr(0, 16));
      continue;
    }
    ProcNetAddress entry;
    uint8_t bytes[4];
    // Group lines seen before any valid device line are skipped.
    if (index == 0 || !HexBytes(words[0], bytes, 4)) continue;
    // The group is printed as the 32-bit value in the machine's byte order (little-endian here):
    // the address's first byte is the value's lowest.
    entry.index = index;
    entry.device = device;
    entry.length = 4;
    // Traced: "010000E0" reads as bytes 01 00 00 E0 and is stored reversed as E0 00 00 01, that is
    // 224.0.0.1.
    for (int i = 0; i < 4; ++i) entry.address[static_cast<size_t>(i)] = bytes[3 - i];
    out.push_back(entry);
  }
  return out;
}

std::vector<ProcNetAddress> ParseIpv6Table(std::string_view text) {
  std::vector<ProcNetAddress> out;
  for (std::string_view line : SplitLines(text, 512)) {
    std::vector<std::string_view> words = SplitWords(line);
    ProcNetAddress entry;
    // Lines whose first word is not a positive index, such as headings, are skipped.
    if (words.size() < 3 || !ParseIndex(words[0], entry.index)) continue;
    if (!HexBytes(words[2], entry.address.data(), 16)) continue;
    entry.device.assign(words[1].substr(0, 16));
    entry.length = 16;
    out.push_back(entry);
  }
  return out;
}

}  // namespace os::posix
