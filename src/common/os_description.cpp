/*
 * Builds the banner's operating-system line from a processor-architecture word followed by the
 * system's name.
 */
#include "common/os_description.h"

namespace cw {

const char* ProcessorWord(os::ProcessorArch arch) {
  switch (arch) {
    case os::ProcessorArch::X86: return "32-bit (x86) ";
    case os::ProcessorArch::X64: return "64-bit (x64) ";
    case os::ProcessorArch::Ia64: return "64-bit (IA64) ";
    case os::ProcessorArch::Alpha: return "Alpha ";
    case os::ProcessorArch::Mips: return "MIPS ";
    case os::ProcessorArch::Ppc: return "PPC ";
    // Unknown, and any value the switch does not list, falls through to "Unknown ".
    case os::ProcessorArch::Unknown: break;
  }
  return "Unknown ";
}

std::string OsDescription(const os::OsFacts& facts) {
  constexpr size_t kMaxDescription = 255;
  // Each word already ends in a blank, so it joins the name directly; the 255-character cut can
  // fall inside the name.
  std::string text = ProcessorWord(facts.arch) + facts.name;
  if (text.size() > kMaxDescription) text.resize(kMaxDescription);
  return text;
}

}  // namespace cw
