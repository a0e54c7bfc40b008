#pragma once
// The record the command line fills and every command handler reads.
#include <cstdint>
#include <string>
#include <vector>

#include "os/process.h"

namespace cw {

// One flag per command and modifier of the command line.
struct CommandFlags {
  bool noPause = false;
  bool logFileEcho = false;
  bool problemReport = false;
  bool yes = false;
  bool versionOnly = false;
  bool versionLine = false;  // --version: the version line alone
  bool json = false;         // -json: the report as one JSON document
  bool remoteScan = false;
  bool resetTimings = false;
  bool resetSerial = false;
  bool resetClockId = false;
  bool noRestart = false;
  bool prepareClone = false;
  bool noLookups = false;
  bool showDuplicates = false;
  bool showSequence = false;
  bool reload = false;
  bool eventMonitor = false;
  bool extendedStatistics = false;
  bool profilePublic = false;
  bool profilePrivate = false;
  bool profileDomain = false;
  bool profileStandard = false;
  bool softwareTimestamps = false;
  bool softwareTimestampsEnable = false;
  bool softwareTimestampsDisable = false;
  bool monitorTimeAdjustment = false;
  bool getTimeAdjustment = false;
  bool setTimeAdjustment = false;
  bool interpolatorTest = false;
  bool secondsPerSecondTest = false;
  bool noSet = false;  // accepted; no command reads it
  bool hardPacing = false;
  bool traceNtp = false;
  bool traceCw2 = false;
  bool counterTest = false;
  bool counterTest2 = false;
  bool lockPhase = false;
  bool lockInterphase = false;
  bool unlockPhase = false;
  bool unlockInterphase = false;
  bool trainingStart = false;
  bool trainingStop = false;
  bool leapListFetch = false;
  bool loadLibraryTest = false;
  bool noPrecise = false;
  bool syslogListener = false;
  bool leapCheck = false;
  bool hammer = false;
  bool tcp = false;
  bool statistics = false;
  bool blockList = false;
  bool clear = false;
  bool resetStatistics = false;
  bool sync = false;
  bool t2 = false;
  bool t3 = false;
  bool t4 = false;
  bool t5 = false;
  bool driftMeasurement = false;
  bool driftFiles = false;
  bool clockTest = false;
  bool help = false;
  bool localTime = false;
  bool cpuInformation = false;
  bool adapters = false;
  bool interfaces = false;
  bool suppressExpired = false;
  bool ptpStatistics = false;
  bool once = false;
  bool ptpMasters = false;
  bool ptpSlaves = false;
  bool ptpListener = false;
  bool ptpNodeList = false;
  bool allowedMasters = false;
  bool keySet = false;
  bool ipv4 = false;
  bool ipv6 = false;
  bool firewall = false;
  bool singleCommand = false;
  bool variance = false;
  bool wait = false;
};

inline constexpr uint32_t kNoCommandCode = 0xFFFFFFFFu;
inline constexpr uint32_t kDefaultTimeoutMs = 2000;
inline constexpr size_t kMaxAllowedCommands = 256;

// The system clock's adjustment as read at start, for the clock tests.
struct ClockAdjustmentFacts {
  uint32_t timeAdjustment = 0;
  uint32_t timeIncrement = 0;
  bool adjustmentDisabled = true;
  uint32_t queryStatus = 0;  // the read's status: the values above are 0 when it failed
};

struct CheckSettings {
  // Message types that -cmd= accepts by name and the single-command handler accepts at all.
  std::vector<uint32_t> allowedCommands;
  uint32_t sortColumn = 1;
  CommandFlags flags;
  uint32_t commandCode = kNoCommandCode;
  uint32_t rate = 0;
  std::string parameterText;
  std::string outputFile;
  uint32_t timeoutMs = kDefaultTimeoutMs;
  uint32_t waitSeconds = 0;
  // Empty: the local machine or a broadcast, as each command decides.
  std::string targetName;
  ClockAdjustmentFacts clockAdjustment;
  os::ProcessorFacts processor;
};

// Every field at its default, with the default allowed command list. The start-up adds the facts
// taken from the system (InitializeCheckSettings).
CheckSettings DefaultCheckSettings();

}  // namespace cw
