/*
 * Names a structured-exception code by scanning a table of inclusive code ranges. It then builds a
 * one-line description from that name, the address and the continuable flag.
 */
#include "common/structured_exception.h"

#include "common/print.h"

namespace cw {

namespace {
constexpr uint32_t kAccessViolation = 0xC0000005;

// An inclusive range of codes that share one text; every entry but the Float Error one has first
// equal to last.
struct Name {
  uint32_t first;
  uint32_t last;
  const char* text;
};
const Name kNames[] = {
    {0xC0000005, 0xC0000005, "Access Violation"},     {0xC0000006, 0xC0000006, "Inpage Error"},
    {0xC000001D, 0xC000001D, "Illegal Instruction"},  {0xC0000025, 0xC0000025, "Noncontinuable Error"},
    {0xC0000026, 0xC0000026, "Invalid Disposition"},  {0xC000008C, 0xC000008C, "Array Bounds Exceeded"},
    {0xC000008D, 0xC000008D, "Denormal Operand"},     {0xC000008E, 0xC0000093, "Float Error"},
    {0xC0000094, 0xC0000094, "Divide by Zero"},       {0xC0000095, 0xC0000095, "Integer Overflow"},
    {0xC0000096, 0xC0000096, "Privileged Instruction"}, {0xC00000FD, 0xC00000FD, "Stack Overflow"},
    {0x80000002, 0x80000002, "Misalignment"},         {0x80000003, 0x80000003, "Breakpoint"},
    {0x80000004, 0x80000004, "Single-Step"},
};
}  // namespace

const char* StructuredExceptionName(uint32_t code) {
  for (const Name& n : kNames) {
    // The first range that holds the code wins; a code in no range gives "Unknown".
    if (code >= n.first && code <= n.last) return n.text;
  }
  return "Unknown";
}

std::string DescribeStructuredException(uint32_t code, uint64_t address, bool continuable, AccessKind access) {
  std::string text = Format("%s, address 0x%llx (%scontinuable)", StructuredExceptionName(code),
                            static_cast<unsigned long long>(address), continuable ? "" : "not ");
  // Only an access violation carries the read/write kind; for every other code the access argument
  // is ignored.
  if (code == kAccessViolation && access != AccessKind::None) {
    text += access == AccessKind::Write ? " (write)" : " (read)";
  }
  return text;
}

}  // namespace cw
