#pragma once
// -driftFiles: a time service's synchronisation logs (drift records, drift index, PTP drift
// records), fetched with one authenticated Get History Data request over TCP and stored in the
// current directory under the target's name, each with a "DriftEx" stream saying where it came
// from.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/socket_address.h"

namespace cw {

struct DriftFilesSettings {
  std::string targetName;  // empty: this machine's service
  uint32_t timeoutMs = 2000;
  bool tcp = false;  // for the statistics exchange; the history always goes over TCP
};

uint32_t FetchDriftFiles(const DriftFilesSettings& settings);

inline constexpr size_t kDriftExSize = 256;
inline constexpr size_t kDriftRecordSize = 20;
// Services from this build on keep PTP drift records too.
inline constexpr uint64_t kPtpHistoryBuild = 5220150209ull;

// The segment types asked for: 5 (drift records and index), 13 with PTP records as well.
uint32_t HistoryTypesFor(std::string_view versionText);
// The "DriftEx" block: the responder's socket address (Windows layout) at 0-27, the stem at 28
// (at most 127 characters, NUL-terminated), zeros after.
std::array<uint8_t, kDriftExSize> DriftExBlock(const os::SocketAddress& responder, std::string_view stem);

}  // namespace cw
