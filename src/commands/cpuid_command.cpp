/*
 * Prints the CPUID report for this machine only, refusing a remote target. It hands
 * CpuidReportText two callbacks: one reads a live leaf at subleaf 0, the other detects the
 * hypervisor.
 */
#include "commands/cpuid_command.h"

#include "common/output_sink.h"
#include "common/win_status.h"
#include "sysinfo/cpuid_report.h"
#include "sysinfo/hypervisor.h"

namespace cw {

uint32_t ShowCpuid(const LocalReportSettings& settings) {
  Output().Text("CPUID\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings)) return refused;
  auto live = [](uint32_t leaf) {
    os::CpuidRegisters r;
    os::Cpuid(leaf, 0, r);  // a leaf the processor does not have reads as zeros
    return r;
  };
  auto detect = [] {
    HypervisorInfo info;
    DetectHypervisor(info);
    return info;
  };
  Output().Text(CpuidReportText(live, detect));
  return status::kSuccess;
}

}  // namespace cw
