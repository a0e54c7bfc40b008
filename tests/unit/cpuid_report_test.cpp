// The -cpuid report over recorded registers.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sysinfo/cpuid_report.h"
#include "sysinfo/cpuid_text.h"

namespace {

using Registers = std::map<uint32_t, os::CpuidRegisters>;

// Four characters per register, low byte first, as the processor hands them out.
uint32_t Chars(const char* four) {
  // Reading from the last character down and shifting left puts four[0] in the low byte, so "Genu"
  // gives 0x756e6547, the EBX value in the expected table.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(four[i]);
  return v;
}

std::string Report(const Registers& regs, cw::HypervisorInfo hv = {}) {
  int detections = 0;
  // Leaves absent from the map read as all-zero registers, and each call of the hypervisor
  // detector is counted.
  std::string text = cw::CpuidReportText(
      [&](uint32_t leaf) {
        auto it = regs.find(leaf);
        return it == regs.end() ? os::CpuidRegisters{} : it->second;
      },
      [&] {
        ++detections;
        return hv;
      });
  // Detection must run exactly once when leaf 1 reports ECX bit 31, and never otherwise. count(1)
  // guards at(1), which throws for a missing key.
  bool hypervisorBit = regs.count(1) && (regs.at(1).ecx >> 31) != 0;
  EXPECT_EQ(detections, hypervisorBit ? 1 : 0);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t RowCount(const std::string& text) {
  size_t rows = 0;
  // rfind at position 0 is a prefix test, and only register-table rows start with 0x.
  for (const std::string& line : Lines(text)) rows += line.rfind("0x", 0) == 0 ? 1 : 0;
  return rows;
}

// A small processor: basic leaves 0-1, extended leaves up to 0x80000007, brand with blanks.
Registers SmallCpu() {
  Registers r;
  // Leaf 0 EAX 1 makes leaves 0 and 1 the basic range. The report joins the vendor from EBX, EDX
  // and ECX in that order, giving GenuineIntel.
  r[0] = {1, Chars("Genu"), Chars("ntel"), Chars("ineI")};
  // stepping 2, model 0 (left out), family 6, type 0 (left out), ext model 0xC, ext family 0;
  // brand index 0, CLFLUSH 8 (x8 = 64), APIC id 3; ECX: SSE3, Thermal Monitor 2; EDX: bits 0, 4, 31.
  r[1] = {0x000C0602, 0x03000800, 0x00000101, 0x80000011};
  r[0x80000000u] = {0x80000007u, 0, 0, 0};
  // 48 characters plus the terminator, split 16 per leaf over 0x80000002 to 0x80000004. The report
  // trims the brand and collapses its inner blank runs to one space.
  const char brand[49] = "   Intel(R)   Xeon(R)  CPU @ 2.00GHz            ";
  for (uint32_t leaf = 0; leaf < 3; ++leaf) {
    const char* at = brand + 16 * leaf;
    r[0x80000002u + leaf] = {Chars(at), Chars(at + 4), Chars(at + 8), Chars(at + 12)};
  }
  // 0x01006040 splits as 0x0100 (256) in the top 16 bits, 6 in bits 12 to 15 and 0x40 (64) in the
  // low byte.
  r[0x80000006u] = {0, 0, 0x01006040, 0};  // 256 KB, associativity 6, line 64
  // EDX bit 8 turns Invariant TSC to Yes. The range tests leave this leaf at zero and expect No.
  r[0x80000007u] = {0, 0, 0, 1u << 8};
  return r;
}

TEST(CpuidReport, SmallProcessorWholeText) {
  // Leaves 0x80000001 and 0x80000005 are not in the map yet print as zero rows, since every leaf
  // up to the highest extended one is listed. Features list the ECX bits (0, 8) before the EDX
  // bits (0, 4, 31).
  EXPECT_EQ(Report(SmallCpu()),
            "Info Type     EAX           EBX           ECX          EDX\n"
            "----------    ----------    ----------    ---------    ----------\n"
            "0x00000000    0x00000001    0x756e6547    0x6c65746e    0x49656e69\n"
            "0x00000001    0x000c0602    0x03000800    0x00000101    0x80000011\n"
            "0x80000000    0x80000007    0x00000000    0x00000000    0x00000000\n"
            "0x80000001    0x00000000    0x00000000    0x00000000    0x00000000\n"
            "0x80000002    0x49202020    0x6c65746e    0x20295228    0x65582020\n"
            "0x80000003    0x52286e6f    0x43202029    0x40205550    0x302e3220\n"
            "0x80000004    0x7a484730    0x20202020    0x20202020    0x20202020\n"
            "0x80000005    0x00000000    0x00000000    0x00000000    0x00000000\n"
            "0x80000006    0x00000000    0x00000000    0x01006040    0x00000000\n"
            "0x80000007    0x00000000    0x00000000    0x00000000    0x00000100\n"
            "\n"
            "CPU name:           GenuineIntel\n"
            "CPU brand:          Intel(R) Xeon(R) CPU @ 2.00GHz\n"
            "Hypervisor present: No\n"
            "Cache line size:    64\n"
            "L2 associativity:   6\n"
            "Cache size:         256 (k bytes)\n"
            "Invariant TSC:      Yes\n"
            "Stepping ID:        2\n"
            "Family:             6\n"
            "Ext model:          12\n"
            "CFLUSH CLS:         64\n"
            "APIC Phys ID:       3\n"
            "\n"
            "The following features are supported:\n"
            "    SSE3 New Instructions\n"
            "    Thermal Monitor 2\n"
            "    x87 FPU On Chip\n"
            "    Time Stamp Counter\n"
            "    Pend. Brk. EN.\n");
}

TEST(CpuidReport, HypervisorLeavesAndLinesOnlyWithTheBit) {
  Registers r = SmallCpu();
  r[1].ecx |= 1u << 31;
  // EAX names 0x40000001 as the highest hypervisor leaf, which is absent and prints as a zero row.
  r[0x40000000u] = {0x40000001u, Chars("KVMK"), Chars("VMKV"), Chars("M\0\0\0")};
  cw::HypervisorInfo hv;
  hv.vendor = "Unknown vendor";
  hv.description = "Unknown vendor guest \"box\" on host \"Unknown host\"";
  std::string text = Report(r, hv);
  EXPECT_NE(text.find("0x40000000    0x40000001    0x4b4d564b    0x564b4d56    0x0000004d\n"
                      "0x40000001    0x00000000"),
            std::string::npos);
  EXPECT_NE(text.find("Hypervisor present: Yes\n"
                      "Hypervisor vendor:  Unknown vendor\n"
                      "Hypervisor role:    Unknown vendor guest \"box\" on host \"Unknown host\"\n"),
            std::string::npos);

  // A highest hypervisor leaf that is negative as a signed number prints no hypervisor rows.
  r[0x40000000u].eax = 0x80000000u;
  EXPECT_EQ(Report(r, hv).find("0x40000000    "), std::string::npos);
}

TEST(CpuidReport, RangesStopAtTheCap) {
  struct Case {
    const char* name;
    uint32_t highestBasic, highestExtended;
    size_t rows;
    const char* stopLine;
  };
  // Each range is capped at 256 leaves. 0x7FFFFFFF gives 256 basic rows plus the extended base,
  // and 0xFFFFFFFF gives basic 0 and 1 plus 256 extended. An extended maximum below 0x80000000
  // prints only its base, and a basic one at or above it prints no basic row.
  const Case cases[] = {
      {"basic 0x7FFFFFFF", 0x7FFFFFFFu, 0x80000000u, 256 + 1,
       "(stopped after 256 leaves at 0x000000ff; the processor reports leaves up to 0x7fffffff)"},
      {"extended 0xFFFFFFFF", 1, 0xFFFFFFFFu, 2 + 256,
       "(stopped after 256 leaves at 0x800000ff; the processor reports leaves up to 0xffffffff)"},
      {"extended below its base prints its base only", 1, 0x12u, 2 + 1, nullptr},
      {"negative basic prints no basic leaf", 0x80000001u, 0x80000000u, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registers r;
    r[0] = {c.highestBasic, Chars("Genu"), Chars("ntel"), Chars("ineI")};
    r[0x80000000u] = {c.highestExtended, 0, 0, 0};
    std::string text = Report(r);
    EXPECT_EQ(RowCount(text), c.rows);
    if (c.stopLine) {
      EXPECT_NE(text.find(std::string(c.stopLine) + "\n"), std::string::npos);
    }
    // Without leaf 0x80000004 the brand cannot be read and prints as Unknown.
    if (c.highestExtended < 0x80000004u) {
      EXPECT_NE(text.find("CPU brand:          Unknown\n"), std::string::npos);
    }
    EXPECT_NE(text.find("Invariant TSC:      No\n"), std::string::npos);
  }
}

TEST(CpuidReport, TextsWithoutTerminatorStayInsideTheirRegisters) {
  // Twelve vendor characters and a brand that fills all 48 characters: neither carries a NUL.
  EXPECT_EQ(cw::RegisterText({Chars("ABCD"), Chars("EFGH"), Chars("IJKL")}), "ABCDEFGHIJKL");
  const uint32_t w = Chars("wxyz");
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += "wxyz";
  EXPECT_EQ(cw::RegisterText({w, w, w, w, w, w, w, w, w, w, w, w}), expected);
  // Cut at the first NUL, as a hypervisor's short vendor id ("KVMKVMKVM\0\0\0").
  EXPECT_EQ(cw::RegisterText({Chars("KVMK"), Chars("VMKV"), Chars("M\0\0\0")}), "KVMKVMKVM");
  // Tabs, carriage returns and newlines count as blanks. Leading and trailing ones go, inner runs
  // become one space, and an all-blank text becomes empty.
  EXPECT_EQ(cw::NormaliseCpuText("\t  AMD    EPYC  7B13\r\n"), "AMD EPYC 7B13");
  EXPECT_EQ(cw::NormaliseCpuText("    "), "");
}

}  // namespace
