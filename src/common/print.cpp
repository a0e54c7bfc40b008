#include "common/print.h"

#include <cstdio>
#include <vector>

#include "os/console.h"

namespace cw {

void VPrint(const char* format, va_list args) { std::vprintf(format, args); }

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

void PrintColoured(uint16_t colour, const char* format, ...) {
  os::SetTextColour(colour);
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
  os::SetTextColour(os::kColourNormal);
}

void FlushOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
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
