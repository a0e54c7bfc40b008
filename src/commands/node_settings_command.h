#pragma once
// -logFile and -problemReport: the two tools for CWLinux nodes only. -logFile echoes the node's
// log while the node writes it; -problemReport stores the node's settings archive in the current
// directory.
#include <cstdint>
#include <string>

namespace cw {

struct NodeToolSettings {
  std::string targetName;
  bool noPause = false;
};

uint32_t EchoLogFile(const NodeToolSettings& settings);
uint32_t FetchProblemReport(const NodeToolSettings& settings);

// The archive's file name: machine name first when the category holds a '.', category first
// otherwise; always one harmless name in the current directory.
std::string SettingsArchiveName(const std::string& machine, const std::string& category);

}  // namespace cw
