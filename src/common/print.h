#pragma once
// All program output goes through these: printf-style, checked by the compiler.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// The C++ runtime of mingw-w64 uses its own C99 printf (%zu, %lld, %hhu work as on Linux), so
// the compiler must check the calls against that, not against the Microsoft runtime's printf.
#if defined(__MINGW32__)
#define CW_PRINTF_FORMAT gnu_printf
#else
#define CW_PRINTF_FORMAT printf
#endif

namespace cw {

void Print(const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 1, 2)));
void VPrint(const char* format, va_list args) __attribute__((format(CW_PRINTF_FORMAT, 1, 0)));
// Prints in one colour (os::kColour*), then returns to normal (7).
void PrintColoured(uint16_t colour, const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 2, 3)));
void FlushOutput();
// Flushes, then gives standard output a full buffer of `bytes` (setvbuf): output then leaves in
// chunks of that size instead of line by line.
void SetOutputBuffer(size_t bytes);

// snprintf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 1, 2)));
std::string VFormat(const char* format, va_list args) __attribute__((format(CW_PRINTF_FORMAT, 1, 0)));

}  // namespace cw
