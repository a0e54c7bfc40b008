#pragma once
// Counts shown with a comma between groups of three digits ("1,234,567").
#include <cstdint>
#include <string>

namespace cw {

std::string GroupedDigits(uint64_t value);

}  // namespace cw
