#pragma once
// Texts that come from another machine are shown, never obeyed: control characters (line
// breaks, tabs, terminal escape sequences) are replaced so a peer cannot forge report lines,
// break the column layout or drive the terminal.
#include <string>

namespace cw {

inline std::string PeerText(std::string text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

}  // namespace cw
