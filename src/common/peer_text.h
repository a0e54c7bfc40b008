#pragma once
// Texts that come from another machine are shown, never obeyed: control characters are replaced
// by '?' so a peer cannot forge report lines, break the column layout, drive the terminal or
// reorder what is shown. That covers C0 and DEL, C1 (raw 0x80-0x9F bytes, which an 8-bit
// terminal reads as CSI/OSC/NEL, and their UTF-8 forms U+0080-U+009F), the line and paragraph
// separators U+2028/U+2029 and the bidirectional controls (U+061C, U+200E/F, U+202A-U+202E,
// U+2066-U+2069). Well-formed UTF-8 of any other character is kept as it is.
#include <string>
#include <string_view>

namespace cw {

std::string PeerText(std::string text);

// The same for a log that streams in pieces: tab, carriage return and line feed are kept (they
// are the log's layout), every other control becomes '?', a NUL included, so nothing cuts the
// text short. A UTF-8 sequence split between two pieces is held back until its end arrives.
class PeerTextStream {
 public:
  std::string Take(std::string_view piece);
  // What is still held back (a sequence that never ended), as '?'.
  std::string Flush();

 private:
  std::string pending_;
};

}  // namespace cw
