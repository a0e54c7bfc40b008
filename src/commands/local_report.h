#pragma once
// What the local-machine reports (-cpuid, -adapters, -interfaces) take from the command line.
#include <cstdint>
#include <string>

namespace cw {

struct LocalReportSettings {
  std::string targetName;  // a named target: these reports refuse it
};

// Prints the refusal and returns 87 for a named target; 0 when the report may run.
uint32_t RefuseRemoteTarget(const LocalReportSettings& settings);

}  // namespace cw
