#pragma once
// Texts carried in CPUID registers: four characters per register, low byte first, with no
// terminator of their own.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace cw {

// The characters of the registers in the given order, cut at the first NUL.
std::string RegisterText(std::initializer_list<uint32_t> registers);

}  // namespace cw
