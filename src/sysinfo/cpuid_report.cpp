/*
 * Builds the -cpuid report text from a caller-supplied register source. It first prints raw rows
 * for the basic range, then the hypervisor range (only when leaf 1 sets ECX bit 31), then the
 * extended range. Decoded lines follow: name, brand, hypervisor, cache, TSC, identification fields
 * and a feature list. Each range's highest leaf comes from its base leaf's EAX, and AppendRange
 * caps every range at kCpuidLeafCap rows. Leaf 1 is read once and reused for the hypervisor bit,
 * the identification fields and the features.
 */
#include "sysinfo/cpuid_report.h"

#include <array>

#include "common/print.h"
#include "sysinfo/cpuid_text.h"

namespace cw {

namespace {

// Indexed by bit number of leaf 1 EDX: entry n names bit n, so the loop over bits 0 to 31 needs
// exactly 32 entries.
constexpr std::array<const char*, 32> kEdxFeatureNames = {
    "x87 FPU On Chip", "Virtual-8086 Mode Enhancement", "Debugging Extensions",
    "Page Size Extensions", "Time Stamp Counter", "RDMSR and WRMSR Support",
    "Physical Address Extensions", "Machine Check Exception", "CMPXCHG8B Instruction",
    "APIC On Chip", "Unknown1", "SYSENTER and SYSEXIT", "Memory Type Range Registers",
    "PTE Global Bit", "Machine Check Architecture", "Conditional Move/Compare Instruction",
    "Page Attribute Table", "Page Size Extension", "Processor Serial Number", "CFLUSH Extension",
    "Unknown2", "Debug Store", "Thermal Monitor and Clock Ctrl", "MMX Technology",
    "FXSAVE/FXRSTOR", "SSE Extensions", "SSE2 Extensions", "Self Snoop",
    "Hyper-threading Technology", "Thermal Monitor", "Unknown4", "Pend. Brk. EN.",
};

struct EcxFeature {
  uint32_t bit;
  const char* name;
};
// Only these ECX bits of leaf 1 are named; other set ECX bits are neither listed nor count toward
// showing the feature list.
constexpr std::array<EcxFeature, 4> kEcxFeatures = {{
    {0, "SSE3 New Instructions"},
    {3, "MONITOR/MWAIT"},
    {4, "CPL Qualified Debug Store"},
    {8, "Thermal Monitor 2"},
}};

constexpr uint32_t kHypervisorBit = 1u << 31;

// Extracts `count` bits starting at bit `low`; count must stay below 32 because 1u << 32 is
// undefined. Bits(0x12345678, 4, 8) gives 0x67.
uint32_t Bits(uint32_t value, unsigned low, unsigned count) {
  return (value >> low) & ((1u << count) - 1);
}

void AppendRow(std::string& out, uint32_t leaf, const os::CpuidRegisters& r) {
  out += Format("0x%08x    0x%08x    0x%08x    0x%08x    0x%08x\n", leaf, r.eax, r.ebx, r.ecx, r.edx);
}

// Rows from `first` to `last`; at least the first one. Stops after the cap and says so.
void AppendRange(std::string& out, const CpuidSource& cpuid, uint32_t first, uint32_t last) {
  // A last leaf below first still yields the single first row. The 64-bit count cannot overflow:
  // first 0x80000000 and last 0xFFFFFFFF give 0x80000000 leaves, of which 256 are shown, ending at
  // 0x800000FF.
  uint64_t end = last < first ? first : last;
  uint64_t count = end - first + 1;
  uint64_t shown = count > kCpuidLeafCap ? kCpuidLeafCap : count;
  for (uint64_t i = 0; i < shown; ++i) {
    uint32_t leaf = static_cast<uint32_t>(first + i);
    AppendRow(out, leaf, cpuid(leaf));
  }
  if (shown < count) {
    out += Format("(stopped after %u leaves at 0x%08x; the processor reports leaves up to 0x%08x)\n",
                  kCpuidLeafCap, static_cast<uint32_t>(first + shown - 1), last);
  }
}

// Identification lines are left out when their value is 0.
void AppendNonZero(std::string& out, const char* label, uint32_t value) {
  if (value != 0) out += Format("%s%d\n", label, static_cast<int>(value));
}

}  // namespace

std::string NormaliseCpuText(std::string text) {
  // Each pass removes one space from the first double space until none remain, so only runs of
  // spaces collapse; tabs and line ends inside the text are left as they are.
  for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ")) text.erase(at, 1);
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string CpuidReportText(const CpuidSource& cpuid, const HypervisorSource& detect) {
  std::string out;
  os::CpuidRegisters leaf0 = cpuid(0);
  // Read as signed, so a highest basic leaf with the top bit set skips the basic rows and leaf 1
  // entirely.
  auto highestBasic = static_cast<int32_t>(leaf0.eax);
  // The vendor string is spread over EBX, EDX and ECX in that order.
  std::string vendor = RegisterText({leaf0.ebx, leaf0.edx, leaf0.ecx});
  out += "Info Type     EAX           EBX           ECX          EDX\n"
         "----------    ----------    ----------    ---------    ----------\n";

  os::CpuidRegisters leaf1;
  if (highestBasic >= 0) {
    AppendRange(out, cpuid, 0, static_cast<uint32_t>(highestBasic));
    if (highestBasic >= 1) leaf1 = cpuid(1);
  }
  bool hypervisor = (leaf1.ecx & kHypervisorBit) != 0;
  if (hypervisor) {
    auto highestHypervisor = static_cast<int32_t>(cpuid(0x40000000u).eax);
    // Signed as well: a hypervisor maximum below its own base leaf, or above 0x7FFFFFFF, prints no
    // hypervisor rows.
    if (highestHypervisor >= 0x40000000) {
      AppendRange(out, cpuid, 0x40000000u, static_cast<uint32_t>(highestHypervisor));
    }
  }
  uint32_t highestExtended = cpuid(0x80000000u).eax;
  // Called regardless of the maximum, so at least the 0x80000000 row appears even without an
  // extended range; `extended` then gates every decoded extended line.
  AppendRange(out, cpuid, 0x80000000u, highestExtended);
  bool extended = highestExtended >= 0x80000000u;

  std::string brand = "Unknown";
  // Leaves 0x80000002 to 0x80000004 carry the 48-character brand in twelve registers; without them
  // the brand reads Unknown.
  if (extended && highestExtended >= 0x80000004u) {
    os::CpuidRegisters b2 = cpuid(0x80000002u), b3 = cpuid(0x80000003u), b4 = cpuid(0x80000004u);
    brand = NormaliseCpuText(RegisterText({b2.eax, b2.ebx, b2.ecx, b2.edx, b3.eax, b3.ebx, b3.ecx,
                                           b3.edx, b4.eax, b4.ebx, b4.ecx, b4.edx}));
  }
  out += Format("\nCPU name:           %s\n", NormaliseCpuText(vendor).c_str());
  out += Format("CPU brand:          %s\n", brand.c_str());
  out += Format("Hypervisor present: %s\n", hypervisor ? "Yes" : "No");
  if (hypervisor) {
    HypervisorInfo info = detect();
    out += Format("Hypervisor vendor:  %s\n", info.vendor.c_str());
    out += Format("Hypervisor role:    %s\n", info.description.c_str());
  }
  if (extended && highestExtended >= 0x80000006u) {
    uint32_t ecx = cpuid(0x80000006u).ecx;
    out += Format("Cache line size:    %d\n", static_cast<int>(Bits(ecx, 0, 8)));
    out += Format("L2 associativity:   %d\n", static_cast<int>(Bits(ecx, 12, 4)));
    out += Format("Cache size:         %d (k bytes)\n", static_cast<int>(Bits(ecx, 16, 16)));
  }
  bool invariantTsc = extended && highestExtended >= 0x80000007u && (cpuid(0x80000007u).edx & (1u << 8)) != 0;
  out += Format("Invariant TSC:      %s\n", invariantTsc ? "Yes" : "No");

  if (highestBasic >= 1) {
    AppendNonZero(out, "Stepping ID:        ", Bits(leaf1.eax, 0, 4));
    AppendNonZero(out, "Model:              ", Bits(leaf1.eax, 4, 4));
    AppendNonZero(out, "Family:             ", Bits(leaf1.eax, 8, 4));
    AppendNonZero(out, "Proc type:          ", Bits(leaf1.eax, 12, 2));
    AppendNonZero(out, "Ext model:          ", Bits(leaf1.eax, 16, 4));
    AppendNonZero(out, "Ext family:         ", Bits(leaf1.eax, 20, 8));
    AppendNonZero(out, "Brand index:        ", Bits(leaf1.ebx, 0, 8));
    // The field counts 8-byte units, so a raw 8 prints 64.
    AppendNonZero(out, "CFLUSH CLS:         ", Bits(leaf1.ebx, 8, 8) * 8);
    AppendNonZero(out, "APIC Phys ID:       ", Bits(leaf1.ebx, 24, 8));
    bool anyEcx = false;
    for (const EcxFeature& f : kEcxFeatures) anyEcx = anyEcx || (leaf1.ecx >> f.bit & 1u) != 0;
    // The heading and list appear only when EDX has any bit set or one of the named ECX bits does;
    // named ECX features come first, then EDX bits in ascending order.
    if (leaf1.edx != 0 || anyEcx) {
      out += "\nThe following features are supported:\n";
      for (const EcxFeature& f : kEcxFeatures) {
        if ((leaf1.ecx >> f.bit & 1u) != 0) out += Format("    %s\n", f.name);
      }
      for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((leaf1.edx >> bit & 1u) != 0) out += Format("    %s\n", kEdxFeatureNames[bit]);
      }
    }
  }
  return out;
}

}  // namespace cw
