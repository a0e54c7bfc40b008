#pragma once
// All program output goes through these: printf-style, checked by the compiler.
#include <cstdarg>
#include <cstdint>
#include <string>

namespace cw {

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VPrint(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Prints in one colour (os::kColour*), then returns to normal (7).
void PrintColoured(uint16_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FlushOutput();

// snprintf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cw
