#include "sysinfo/cpuid_text.h"

#include <array>
#include <cstring>

namespace cw {

std::string RegisterText(std::initializer_list<uint32_t> registers) {
  // At most 12 registers (the 48-character brand string), plus room for the terminator.
  std::array<char, 49> buffer{};
  size_t at = 0;
  for (uint32_t value : registers) {
    for (int byte = 0; byte < 4 && at + 1 < buffer.size(); ++byte) {
      buffer[at++] = static_cast<char>((value >> (8 * byte)) & 0xFF);
    }
  }
  return std::string(buffer.data(), strnlen(buffer.data(), at));
}

}  // namespace cw
