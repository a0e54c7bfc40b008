/*
 * Sends printf-style output into the process's sink as plain text items. It also builds formatted
 * std::string values by measuring the text first and then writing it into a buffer of exactly that
 * size.
 */
#include "common/print.h"

#include <cstdio>
#include <vector>

#include "common/output_sink.h"

namespace cw {

// Text printed this way reaches every form of the output as plain text.
void VPrint(const char* format, va_list args) { Output().Text(VFormat(format, args)); }

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

void PrintColoured(uint16_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Output().Text(VFormat(format, args), static_cast<Tone>(colour));
  va_end(args);
}

void FlushOutput() { Output().Flush(); }

void SetOutputBuffer(size_t bytes) {
  // Flushing first lets everything the sink already holds leave under the old buffering before
  // setvbuf replaces the buffer.
  Output().Flush();
  std::setvbuf(stdout, nullptr, _IOFBF, bytes);
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up a copy, so args is still unread for the second vsnprintf.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative count (a format error) or zero leaves the result empty; the +1 is room for the NUL
  // that vsnprintf writes.
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

}  // namespace cw
