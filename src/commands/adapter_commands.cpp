/*
 * Implements the two adapter listing commands. Each refuses a remote target, queries the system's
 * adapter data and prints its heading. On success it then prints the text built from that data,
 * the class-key map and the system callbacks from SystemSources.
 */
#include "commands/adapter_commands.h"

#include "clock/system_clock.h"
#include "common/output_sink.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "sysinfo/adapter_report.h"

namespace cw {

namespace {

// Callbacks the report builders use to read time-stamping settings, format lease times as local
// time and query NIC clock frequencies; a failed frequency query gives 0.
AdapterReportSources SystemSources() {
  AdapterReportSources sources;
  sources.timestampSetting = [](const std::string& path) { return ReadTimestampSetting(path); };
  sources.formatLeaseTime = [](int64_t seconds) { return CSystemClock::FormatUnixSeconds(seconds, true); };
  sources.nicClockFrequency = [](uint64_t luid) {
    uint64_t hertz = 0;
    return os::QueryNicClockFrequency(luid, hertz) == 0 ? hertz : 0;
  };
  const os::OsFacts& facts = Process().osFacts;
  // Windows Vista (6.0) and later; the Linux stand-in reports the same fields.
  sources.vistaFlags = !facts.ntBased || facts.majorVersion >= 6;
  return sources;
}

}  // namespace

uint32_t ShowAdapters(const LocalReportSettings& settings) {
  if (uint32_t refused = RefuseRemoteTarget(settings)) return refused;
  std::vector<os::LegacyAdapter> adapters;
  uint32_t status = os::QueryLegacyAdapters(adapters);
  // The heading is printed even when the query failed, before the failing status is returned.
  Output().Heading("Adapter Information (IPv4)");
  Output().Text("\n");
  if (status != status::kSuccess) return status;
  Output().Text(LegacyAdaptersText(adapters, BuildAdapterClassKeyMap(), SystemSources()));
  return status::kSuccess;
}

uint32_t ShowInterfaces(const LocalReportSettings& settings) {
  if (uint32_t refused = RefuseRemoteTarget(settings)) return refused;
  std::vector<os::AdapterAddresses> interfaces;
  uint32_t status = os::QueryAdapterAddresses(interfaces);
  AdapterClassKeyMap classKeys = BuildAdapterClassKeyMap();
  Output().Text("Interface Information\n");
  if (status != status::kSuccess) return status;
  Output().Text(InterfacesText(interfaces, classKeys, SystemSources()));
  return status::kSuccess;
}

}  // namespace cw
