#pragma once
// The command handlers, one per command the dispatcher can choose.
#include <cstdint>

#include "app/check_settings.h"

namespace cw {

enum class CommandId {
  Help,
  LogFileEcho,
  LoadLibraryTest,
  Statistics,
  TraceNtp,
  TraceCw2,
  ExtendedStatistics,
  DriftMeasurement,
  DriftFiles,
  Variance,
  CpuInformation,
  Adapters,
  Interfaces,
  PtpStatistics,
  PtpMasters,
  PtpSlaves,
  GetTimeAdjustment,
  MonitorTimeAdjustment,
  VersionOnly,
  RemoteScan,
  PtpNodeList,
  PtpListener,
  SyslogListener,
  LeapCheck,
  EventMonitor,
  Sync,
  BlockList,
  ProblemReport,
  ClockTest,
  SoftwareTimestamps,
  LeapListFetch,
  ResolutionTestBest,     // -t2
  ResolutionTestDefault,  // -t3
  ResolutionTestPrecise,  // -t4
  ResolutionTestT5,       // -t5
  CounterTest,
  CounterTest2,
  SecondsPerSecondTest,
  InterpolatorTest,
  SingleCommand,
  ResetStatistics,
  Reload,
  ResetTimings,  // timings, serial and/or clock id, as the flags say
  SetTimeAdjustment,
  Firewall,
  Hammer,
  TrainingStart,
  TrainingStop,
  Lock,
  Unlock,
};

// Every handler takes the record and returns a status (0 success, else a Win32, Winsock or suite
// code); extra choices (phase flags, once, clear, ...) are read from the record.
using CommandHandler = uint32_t (*)(const CheckSettings&);

// The handler of a command. Commands not built yet answer NotBuilt.
CommandHandler HandlerFor(CommandId id);

// Prints nothing and returns 50 (not supported).
uint32_t NotBuilt(const CheckSettings&);

// The front end's own handlers.
uint32_t ShowHelp(const CheckSettings& settings);
uint32_t LoadLibraryTest(const CheckSettings& settings);

}  // namespace cw
