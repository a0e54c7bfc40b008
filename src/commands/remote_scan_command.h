#pragma once
// -remoteScan (-remScan): asks a Windows time server to scan its network and lists what it found.
#include <cstdint>
#include <string>

namespace cw {

struct RemoteScanSettings {
  std::string targetName;  // empty: this machine's service
};

uint32_t RemoteScan(const RemoteScanSettings& settings);

}  // namespace cw
