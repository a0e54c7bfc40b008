#pragma once
// Texts for structured exceptions (access violations and the like) that the Windows build turns
// into SEHException: the exception's name, where it happened and whether it may continue.
#include <cstdint>
#include <string>

namespace cw {

// "Access Violation", "Divide by Zero", ... "Unknown".
const char* StructuredExceptionName(uint32_t code);

enum class AccessKind { None, Read, Write };

// "<name>, address 0x<address> (continuable)" or "(not continuable)", with " (write)" or
// " (read)" after it for an access violation.
std::string DescribeStructuredException(uint32_t code, uint64_t address, bool continuable, AccessKind access);

}  // namespace cw
