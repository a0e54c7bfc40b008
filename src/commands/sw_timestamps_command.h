#pragma once
// -swTimestamps[:enable|:disable]: shows, or sets for every eligible adapter of this or a named
// machine, the driver setting that lets the network layer time-stamp packets in software.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sysinfo/timestamp_adapters.h"

namespace cw {

enum class TimestampAction { Show, Enable, Disable };

struct SwTimestampsSettings {
  std::string targetName;  // "" for this machine
  TimestampAction action = TimestampAction::Show;
};

// A named machine whose registry could be reached.
struct RemoteMachine {
  std::string osDescription;
  bool supportsTimestamps = false;  // Windows 10 and later clients, Windows Server 1803 and later
};

// What the command works on; the real machine by default, another in tests.
struct TimestampSystem {
  std::string localName;      // the computer name shown for this machine
  bool registryOnlyService = false;  // the suite's Linux service, which re-reads its store at start
  std::function<bool(const std::string& target)> namesThisMachine;
  std::function<uint32_t()> socketCapabilities;  // the socket time-stamp probe's bits
  std::function<uint32_t(const std::string& machine, RemoteMachine& out)> connect;
  std::function<uint32_t(const std::string& machine, std::vector<TimestampAdapter>& out)> enumerate;
  std::function<uint32_t(const std::string& machine, const std::string& subkey, uint32_t setting)> write;
};

TimestampSystem RealTimestampSystem();

uint32_t RunSwTimestampsOn(const SwTimestampsSettings& settings, const TimestampSystem& system);
uint32_t RunSwTimestamps(const SwTimestampsSettings& settings);

}  // namespace cw
