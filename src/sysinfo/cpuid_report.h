#pragma once
// The -cpuid report: the raw leaves of the three CPUID ranges and what they say about the
// processor, built as text from a register source so recorded registers can stand in.
#include <cstdint>
#include <functional>
#include <string>

#include "os/cpuid.h"
#include "sysinfo/hypervisor.h"

namespace cw {

// Leaves printed per range at most: a processor (or hypervisor) reporting a highest leaf of
// 0x7FFFFFFF or 0xFFFFFFFF would otherwise fill billions of lines.
inline constexpr uint32_t kCpuidLeafCap = 256;

using CpuidSource = std::function<os::CpuidRegisters(uint32_t leaf)>;
using HypervisorSource = std::function<HypervisorInfo()>;

// Everything after the title, from the table head to the feature list. `detect` is asked only
// when the hypervisor bit is set.
std::string CpuidReportText(const CpuidSource& cpuid, const HypervisorSource& detect);

// Blank runs collapsed to one and blanks (space, tab, CR, LF) trimmed at both ends.
std::string NormaliseCpuText(std::string text);

}  // namespace cw
