#pragma once
// Texts for statuses: the program's own table first, then the Winsock fallback, the network
// provider's extended error, the system message, and the "no description available" forms.
#include <cstddef>
#include <cstdint>
#include <string>

namespace cw {

// Status 0 means the thread's last error. Writes the text into buf (cut with "..." when it does
// not fit), sets the thread's last error to the status and returns buf.
char* ErrorText(uint32_t status, char* buf, size_t size);
// The suite's own codes first, then ErrorText.
char* SuiteErrorText(uint32_t status, char* buf, size_t size);

std::string ErrorText(uint32_t status);
std::string SuiteErrorText(uint32_t status);

// A system message made fit for one line: trailing '.', blanks, CR and LF removed, the remaining
// CR and LF turned into blanks and double blanks reduced to one.
std::string TidySystemMessage(const std::string& message);

}  // namespace cw
