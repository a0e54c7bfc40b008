/*
 * Holds the command table. Each row pairs a test on the parsed CheckSettings record with a
 * command, lists the switches that fill that record, and carries the row's help text. Small
 * builder functions copy just the fields a command reads into that command's own settings struct,
 * and each row's run joins a builder to its command with Bind. Three views come from the one
 * table: PrecedenceChain orders the command rows, FindSwitch resolves a typed switch by rank, and
 * HelpTextLines lays out every help block by place. The modifiers row has order 0, so it supplies
 * switches and help but never enters the chain.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/command_handlers.h"
#include "clock/adjustment_commands.h"
#include "clock/clock_test.h"
#include "clock/clock_test_settings.h"
#include "clock/counter_tests.h"
#include "clock/precise_time_commands.h"
#include "clock/rate_sweep.h"
#include "commands/adapter_commands.h"
#include "commands/block_list_command.h"
#include "commands/cpuid_command.h"
#include "commands/drift_command.h"
#include "commands/drift_files_command.h"
#include "commands/node_settings_command.h"
#include "commands/extended_statistics_command.h"
#include "commands/service_commands.h"
#include "commands/leap_check.h"
#include "commands/remote_scan_command.h"
#include "commands/single_command.h"
#include "commands/statistics_command.h"
#include "commands/sw_timestamps_command.h"
#include "commands/sync_command.h"
#include "commands/trace_command.h"
#include "commands/variance_command.h"
#include "ptp/event_monitor.h"
#include "ptp/ptp_listener.h"
#include "ptp/ptp_node_list_command.h"
#include "ptp/ptp_masters_command.h"
#include "ptp/syslog_listener.h"
#include "ptp/ptp_slaves_command.h"
#include "ptp/ptp_stats_command.h"
#include "common/installed_settings.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "host/firewall_command.h"
#include "host/leap_list_command.h"
#include "os/leap_list_location.h"

namespace cw {

// Gives status::kNotSupported for any record, so a row whose run is this still parses its switches
// and keeps its place in the chain.
uint32_t NotBuilt(const CheckSettings&) { return status::kNotSupported; }

namespace {

using F = CommandFlags;
// When<member> turns one CommandFlags member into a plain predicate, so a row's applies needs no
// lambda. For example, When<&F::help> is true exactly when flags.help was set by -?, -help,
// --help, -h or a bare help word. Each flag gets its own instantiation and carries no stored
// state.
template <bool F::*member>
bool When(const CheckSettings& s) {
  return s.flags.*member;
}
// This is row 54's test. Any record that reaches the end of the chain gets RunStatisticsReport,
// the same command row 4 runs when flags.statistics is set by -stats or by ParseCommandLine
// finding no command switch.
bool Always(const CheckSettings&) { return true; }
// Splits -sync in two. With a target named, row 26 (before the administrator check) applies. With
// no target, this is false and only row 43 is left; it tests flags.sync alone and sits after that
// check. Row 43 has no switches of its own, so its flag always comes from row 26's -sync entry.
bool SyncToMachine(const CheckSettings& s) { return s.flags.sync && !s.targetName.empty(); }
// The local-machine reports take only the target, which they refuse.
LocalReportSettings LocalReport(const CheckSettings& s) { return LocalReportSettings{s.targetName}; }
// Keeps the target and -nopause for the two rows built on it, -logFile and -problemReport.
NodeToolSettings NodeTool(const CheckSettings& s) { return NodeToolSettings{s.targetName, s.flags.noPause}; }
LeapListSettings LeapList(const CheckSettings& s) {
  LeapListSettings leap;
  leap.sourceUrl = s.parameterText;
  leap.yes = s.flags.yes;
  // The role number and the installed path come from the installed settings and os::LeapListPath,
  // not from the command line; only the source URL and -yes come from the record.
  leap.roleNumber = Installed().roleNumber;
  leap.installedPath = os::LeapListPath();
  // A changed offset takes effect through the service reload of -reload on this machine.
  ServiceCommandSettings reload;
  // The reload settings get only the timeout and the component key path. Target and tcp keep their
  // defaults, unlike ServiceFrom, which copies both from the record.
  reload.timeoutMs = s.timeoutMs;
  reload.componentKeyPath = Installed().componentKeyPath;
  // The closure captures reload by value, so it holds its own copy and stays usable after the
  // CheckSettings reference it was built from is gone.
  leap.reload = [reload] { return ReloadParameters(reload); };
  return leap;
}
// -ptpStats, and the summary -ptpMasters shows first.
PtpStatsSettings PtpStatsOf(const CheckSettings& s) {
  // Row 14 uses this directly, and row 15's lambda uses it too. So -ptpStats and -ptpMasters read
  // the target, -tcp, the timeout, -nopause, -once and the installed component key the same way.
  // The -once switch sits on row 14, but its flag lives in the shared record.
  return PtpStatsSettings{.targetName = s.targetName,
                          .tcp = s.flags.tcp,
                          .timeoutMs = s.timeoutMs,
                          .noPause = s.flags.noPause,
                          .once = s.flags.once,
                          .componentKeyPath = Installed().componentKeyPath};
}
// Both traces take the target and the installed NTP version; the row decides the protocol.
template <uint8_t protocol>
SourceTraceSettings Trace(const CheckSettings& s) {
  // The fields are positional: target, then the protocol template value, then the installed
  // ntpClientVersion. Rows 5 and 6 both run RunSourceTrace, so the protocol is the only field that
  // tells -traceNTP from -traceCW2.
  return SourceTraceSettings{s.targetName, protocol, Installed().ntpClientVersion};
}
BlockListSettings BlockListOf(const CheckSettings& s) {
  // Serves both block-list rows: row 27 shows the list and row 29 clears it. local is the -local
  // modifier, tcp is -tcp, and sortColumn is the record's value stored by the -sortby or -sortcol
  // entries.
  return BlockListSettings{.targetName = s.targetName,
                           .tcp = s.flags.tcp,
                           .local = s.flags.localTime,
                           .sortColumn = s.sortColumn};
}
// The clock tests share one settings struct.
ClockTestSettings ClockTests(const CheckSettings& s) {
  // Copies the union of what the thirteen rows built on it read: drift, getSTA, monitorSTA, test,
  // t2 to t5, qpc, qpc2, sps, mstest and setSTA. Each test takes the fields it needs from this one
  // struct, so a field added here reaches all of them.
  ClockTestSettings out;
  out.target = s.targetName;
  out.yes = s.flags.yes;
  out.noPause = s.flags.noPause;
  out.tcp = s.flags.tcp;
  out.timeoutMs = s.timeoutMs;
  out.argument = s.parameterText;
  // startup carries the record's clockAdjustment values one by one, and startupStatus keeps that
  // record's queryStatus beside them. A test thus receives both the adjustment values and the
  // status stored with them.
  out.startup.adjustment = s.clockAdjustment.timeAdjustment;
  out.startup.increment = s.clockAdjustment.timeIncrement;
  out.startup.disabled = s.clockAdjustment.adjustmentDisabled;
  out.startupStatus = s.clockAdjustment.queryStatus;
  out.noPrecise = s.flags.noPrecise;
  out.hardPacing = s.flags.hardPacing;
  out.rate = s.rate;
  out.outputFile = s.outputFile;
  return out;
}

// What the built commands take from the record (the rows that share a command share these).
StatisticsSettings StatisticsFrom(const CheckSettings& s) {
  // Rows 4, 7 and 54 share this, so -stats, -stats2 and the default report read the same target,
  // timeout and -tcp.
  return {.targetName = s.targetName, .timeoutMs = s.timeoutMs, .tcp = s.flags.tcp};
}
SyncSettings SyncFrom(const CheckSettings& s) {
  // Rows 26 and 43 share this, so -sync to a named machine and -sync through the master receive
  // identical settings; only the row that applied, and so the administrator check, differs. wait
  // and waitSeconds are whatever the -wait entry left in the record.
  return {.target = s.targetName,
          .timeoutMs = s.timeoutMs,
          .tcp = s.flags.tcp,
          .wait = s.flags.wait,
          .waitSeconds = s.waitSeconds};
}
VarianceSettings VarianceFrom(const CheckSettings& s) {
  // ipv4 and ipv6 are read after ParseCommandLine has turned 'neither' into 'both'. So -variance
  // alone asks over both families, and -variance -4 gives ipv4 true and ipv6 false.
  return {.targetName = s.targetName,
          .timeoutMs = s.timeoutMs,
          .ipv4 = s.flags.ipv4,
          .ipv6 = s.flags.ipv6,
          .noLookups = s.flags.noLookups};
}
SwTimestampsSettings SwTimestampsFrom(const CheckSettings& s) {
  // Enable is tested first, so a record with both flags set asks for Enable. A record with only
  // softwareTimestampsDisable set gives Disable. With neither set, -swTimestamps shows the current
  // settings.
  const TimestampAction action = s.flags.softwareTimestampsEnable    ? TimestampAction::Enable
                                 : s.flags.softwareTimestampsDisable ? TimestampAction::Disable
                                                                     : TimestampAction::Show;
  return {.targetName = s.targetName, .action = action};
}
SingleCommandSettings SingleCommandFrom(const CheckSettings& s) {
  // Row 42's settings are the record's command code and parameter text, its allowedCommands, the
  // target, the timeout, -tcp and the address families. For the families, naming neither -4 nor -6
  // has already meant both.
  return {.commandCode = s.commandCode,
          .parameterText = s.parameterText,
          .allowedCommands = s.allowedCommands,
          .targetName = s.targetName,
          .timeoutMs = s.timeoutMs,
          .tcp = s.flags.tcp,
          .ipv4 = s.flags.ipv4,
          .ipv6 = s.flags.ipv6};
}

EventMonitorSettings EventMonitorFrom(const CheckSettings& s) {
  // Only the target and -nopause reach the event monitor.
  return {.target = s.targetName, .noPause = s.flags.noPause};
}

SyslogSettings SyslogFrom(const CheckSettings& s) {
  // After a successful ParseCommandLine, ipv4 and ipv6 are never both false, because that function
  // sets both when neither was named.
  return {.target = s.targetName, .ipv4 = s.flags.ipv4, .ipv6 = s.flags.ipv6, .noPause = s.flags.noPause};
}

// The commands that change the service on a machine share one settings struct.
ServiceCommandSettings ServiceFrom(const CheckSettings& s) {
  // Builds the settings for resetStats, reload, resetTimings and both training rows, and is the
  // base for LockFrom and UnlockFrom. All reset flags travel together in reset, so -resettimings,
  // -resetserial, -resetclockid, -norestart and the prepareClone flag reach ResetTarget as one
  // struct.
  ServiceCommandSettings out;
  out.target = s.targetName;
  out.timeoutMs = s.timeoutMs;
  out.tcp = s.flags.tcp;
  // trainingStart is copied but trainingStop is not. Rows 50 and 51 both run StartOrStopTraining,
  // so the struct they receive differs only in reset.trainingStart.
  out.reset = {.resetTimings = s.flags.resetTimings,
               .resetSerial = s.flags.resetSerial,
               .resetClockId = s.flags.resetClockId,
               .noRestart = s.flags.noRestart,
               .prepareClone = s.flags.prepareClone,
               .trainingStart = s.flags.trainingStart};
  // componentKeyPath comes from Installed(), not from argv, and is the same for every row built
  // from this function.
  out.componentKeyPath = Installed().componentKeyPath;
  return out;
}
ServiceCommandSettings LockFrom(const CheckSettings& s) {
  // Starting from ServiceFrom gives the lock command the target, timeout, -tcp and component key
  // as well. Row 52 applies when either lock flag is set, so -lockphase alone gives phase true and
  // interphase false.
  ServiceCommandSettings out = ServiceFrom(s);
  out.phase = s.flags.lockPhase;
  out.interphase = s.flags.lockInterphase;
  return out;
}
ServiceCommandSettings UnlockFrom(const CheckSettings& s) {
  // These are the same two fields LockFrom sets, filled from the unlock flags, and they go to
  // UnlockTimings on row 53. For example, -unlockinterphase alone gives phase false and interphase
  // true.
  ServiceCommandSettings out = ServiceFrom(s);
  out.phase = s.flags.unlockPhase;
  out.interphase = s.flags.unlockInterphase;
  return out;
}

// Rows in precedence order; the rows after the administrator check (order 28, which is no row)
// need an administrator. To build a command, replace its NotBuilt and add its switches' values.
const std::vector<CommandRow> kRows = {
    {.name = "help",
     .order = 1,
     .applies = When<&F::help>,
     .needs = kNeedsNothing,
     .run = ShowHelp,
     .switches = {{700, "?", 1, SetFlag<&F::help>},
                  {710, "help", 4, SetFlag<&F::help>},
                  // The spellings users of other tools type first: --help and -h.
                  {712, "-help", 0, SetFlag<&F::help>},
                  {714, "h", 0, SetFlag<&F::help>}},
     .help = {{10,
       {"SYNTAX:",
        "",
        "You may use either / or - for switches.",
        ""}},
      {490,
       {""}}}},
    {.name = "logFile",
     .order = 2,
     .applies = When<&F::logFileEcho>,
     .run = Bind<NodeTool, EchoLogFile>,
     .switches = {{20, "logfile", 0, SetFlag<&F::logFileEcho>}},
     .help = {{470,
       {"    cwcheck machine -logFile          -- CWLinux only; echos log file"}}}},
    {.name = "loadLibrary",
     .order = 3,
     .applies = When<&F::loadLibraryTest>,
     .needs = kNeedsNothing,
     .run = LoadLibraryTest,
     .switches = {{510, "loadlibrary", 0, SetFlag<&F::loadLibraryTest>}}},
    {.name = "stats",
     .order = 4,
     .applies = When<&F::statistics>,
     .run = Bind<StatisticsFrom, RunStatisticsReport>,
     .switches = {{570, "stat", 4, SetFlag<&F::statistics>}},
     .help = {{50,
       {"    cwcheck [machine] -stats [-local] -- show stats (using local time)"}}}},
    {.name = "traceNTP",
     .order = 5,
     .applies = When<&F::traceNtp>,
     .run = Bind<Trace<kTraceNtp>, RunSourceTrace>,
     .switches = {{400, "tracentp", 0, SetFlag<&F::traceNtp>}},
     .help = {{200,
       {"    cwcheck [machine] -traceNTP       -- traces sources using NTP"}}}},
    {.name = "traceCW2",
     .order = 6,
     .applies = When<&F::traceCw2>,
     .run = Bind<Trace<kTraceCw2>, RunSourceTrace>,
     .switches = {{410, "trace", 5, SetFlag<&F::traceCw2>}},
     .help = {{210,
       {"    cwcheck [machine] -traceCW2       -- traces sources using CW2"}}}},
    {.name = "stats2",
     .order = 7,
     .applies = When<&F::extendedStatistics>,
     .run = Bind<StatisticsFrom, RunExtendedStatistics>,
     .switches = {{200, "stats2", 0, SetFlag<&F::extendedStatistics>}},
     .help = {{440,
       {"    cwcheck [machine] -stats2         -- shows extended statistics"}}}},
    {.name = "drift",
     .order = 8,
     .applies = When<&F::driftMeasurement>,
     .run = Bind<ClockTests, RunDrift>,
     .switches = {{670, "drift", 0, SetFlag<&F::driftMeasurement>}},
     .help = {{310,
       {"    cwcheck machine -drift            -- measure drift against machine"}}}},
    {.name = "driftFiles",
     .order = 9,
     .applies = When<&F::driftFiles>,
     .run = Bind<[](const CheckSettings& s) {
                  // The fields are positional, in DriftFilesSettings member order: target,
                  // timeout, then -tcp. The switch 'driftfi' matches on its first seven letters,
                  // so -driftFiles reaches it.
                  return DriftFilesSettings{s.targetName, s.timeoutMs, s.flags.tcp};
                },
                FetchDriftFiles>,
     .switches = {{680, "driftfi", 7, SetFlag<&F::driftFiles>}},
     .help = {{220,
       {"    cwcheck [machine] -driftFiles     -- fetch synchronization logs"}}}},
    {.name = "variance",
     .order = 10,
     .applies = When<&F::variance>,
     .run = Bind<VarianceFrom, ShowVariance>,
     .switches = {{930, "variance", 8, Variance}},
     .help = {{230,
       {"    cwcheck -variance[:ms] [-nodns]   -- show variances (optional timeout)"}}}},
    {.name = "cpuid",
     .order = 11,
     .applies = When<&F::cpuInformation>,
     .run = Bind<LocalReport, ShowCpuid>,
     .switches = {{730, "cpuid", 0, SetFlag<&F::cpuInformation>}},
     .help = {{320,
       {"    cwcheck -cpuid                    -- shows CPU information"}}}},
    {.name = "adapters",
     .order = 12,
     .applies = When<&F::adapters>,
     .run = Bind<LocalReport, ShowAdapters>,
     .switches = {{740, "adapter", 7, SetFlag<&F::adapters>}},
     .help = {{330,
       {"    cwcheck -adapters                 -- shows local adapter info"}}}},
    {.name = "interfaces",
     .order = 13,
     .applies = When<&F::interfaces>,
     .run = Bind<LocalReport, ShowInterfaces>,
     .switches = {{750, "int", 3, SetFlag<&F::interfaces>}},
     .help = {{340,
       {"    cwcheck -interfaces               -- shows local interface info"}}}},
    {.name = "ptpStats",
     .order = 14,
     .applies = When<&F::ptpStatistics>,
     .run = Bind<PtpStatsOf, RunPtpStats>,
     .switches = {{770, "ptpstats", 0, SetFlag<&F::ptpStatistics>},
                  {780, "once", 0, SetFlag<&F::once>}},
     .help = {{110,
       {"    cwcheck [machine] -ptpStats       -- query PTP stats on machine"}},
      {890,
       {"PTPStats:",
        "    -ptpStats may be followed by -once, which will show the current PTP",
        "    status and then exit without entering the press-any-key loop.",
        ""}}}},
    {.name = "ptpMasters",
     .order = 15,
     .applies = When<&F::ptpMasters>,
     .run = Bind<[](const CheckSettings& s) {
                   // Reuses PtpStatsOf for everything -ptpStats would read and adds only
                   // noExpired. The 'noex' entry compares only its first four letters, so
                   // -noExpired sets that flag.
                   return PtpMastersSettings{.stats = PtpStatsOf(s), .noExpired = s.flags.suppressExpired};
                 },
                 ShowPtpMasters>,
     .switches = {{790, "ptpmast", 7, SetFlag<&F::ptpMasters>},
                  {760, "noex", 4, SetFlag<&F::suppressExpired>}},
     .help = {{120,
       {"    cwcheck [machine] -ptpMasters     -- query PTP masters seen by machine"}},
      {930,
       {"PTPMasters:",
        "    -ptpMasters may be followed by -noExpired, which will suppress showing",
        "    masters that have stopped announcing.",
        ""}}}},
    {.name = "ptpSlaves",
     .order = 16,
     .applies = When<&F::ptpSlaves>,
     .run = Bind<[](const CheckSettings& s) { return PtpSlavesSettings{.targetName = s.targetName}; },
                 ShowPtpTelecomSlaves>,
     .switches = {{800, "ptpslav", 7, SetFlag<&F::ptpSlaves>}},
     .help = {{130,
       {"    cwcheck [machine] -ptpSlaves      -- query PTP telecom slaves"}},
      {970,
       {"PTPSlaves:",
        "    -ptpSlaves will show the current slaves (Telecom only) of a Chronwell",
        "    Server acting as a telecom master. The list will be empty if Chronwell",
        "    is not in the master state, or if no Telecom slaves have subscribed.",
        "    The request always goes over UDP with a 2 second wait; -tcp does not",
        "    apply to it.",
        ""}}}},
    {.name = "getSTA",
     .order = 17,
     .applies = When<&F::getTimeAdjustment>,
     .run = Bind<ClockTests, ShowTimeAdjustment>,
     .switches = {{290, "getsystemtimeadjustment", 23, SetFlag<&F::getTimeAdjustment>},
                  {300, "gsta", 0, SetFlag<&F::getTimeAdjustment>}}},
    {.name = "monitorSTA",
     .order = 18,
     .applies = When<&F::monitorTimeAdjustment>,
     .run = Bind<ClockTests, MonitorTimeAdjustmentOfMachine>,
     .switches = {{270, "monitorstemtimeadj", 18, SetFlag<&F::monitorTimeAdjustment>},
                  {280, "monitorsta", 0, SetFlag<&F::monitorTimeAdjustment>}},
     .help = {{410,
       {"    cwcheck -monitorSTA               -- monitors System Time Adjustment"}}}},
    {.name = "version",
     .order = 19,
     .applies = When<&F::versionOnly>,
     .needs = kNeedsNothing,
     .run = VersionOnly,
     .switches = {{60, "ver", 3, SetFlag<&F::versionOnly>},
                  {70, "v", 0, SetFlag<&F::versionOnly>},
                  // --version prints the version line alone (read before the banner).
                  {72, "-version", 0, VersionLine}},
     .help = {{240,
       {"    cwcheck -version                  -- show cwcheck version"}}}},
    {.name = "remoteScan",
     .order = 20,
     .applies = When<&F::remoteScan>,
     .run = Bind<[](const CheckSettings& s) { return RemoteScanSettings{.targetName = s.targetName}; }, RemoteScan>,
     .switches = {{80, "remscan", 0, SetFlag<&F::remoteScan>},
                  {90, "remotescan", 0, SetFlag<&F::remoteScan>}},
     .help = {{460,
       {"    cwcheck machine -remoteScan       -- has machine perform network scan"}},
      {1120,
       {"RemoteScan:",
        "    -remoteScan (or -remScan) contacts a remote CWServer and asks it to scan",
        "    its network for CW2 machines. The results of the remote scan are displayed.",
        "    The remote CWServer must have the Remote Scan command enabled in the list",
        "    of allowed commands (the Commands... button on the Security tab). Remote",
        "    Scan is disabled by default.",
        ""}}}},
    {.name = "ptpList",
     .order = 21,
     .applies = When<&F::ptpNodeList>,
     .run = Bind<[](const CheckSettings& s) {
                   // -allowedmasters matches on its first eight letters ('allowedm'), so
                   // -allowedMasters and -allowedm both set it, while -keyset has prefix 0 and
                   // needs the whole word. Both flags are copied as given, along with the two
                   // address families.
                   return PtpNodeListSettings{.target = s.targetName,
                                              .allowedMasters = s.flags.allowedMasters,
                                              .keyset = s.flags.keySet,
                                              .ipv4 = s.flags.ipv4,
                                              .ipv6 = s.flags.ipv6};
                 },
                 ListPtpNodes>,
     .switches = {{820, "ptplist", 7, SetFlag<&F::ptpNodeList>},
                  {830, "allowedm", 8, SetFlag<&F::allowedMasters>},
                  {840, "keyset", 0, SetFlag<&F::keySet>}},
     .help = {{390,
       {"    cwcheck -ptpList [-Ipv4|-Ipv6]    -- outputs details from CW PTP nodes"}},
      {1020,
       {"PTPList:",
        "    -ptpList may be followed by -allowedmasters to see the list of allowed",
        "    masters for each node instead of the PTP operating variables. You may",
        "    use -4 (or -ipv4) to limit the results to IPv4, or -6 (or -ipv6) to limit",
        "    the results to IPv6. If neither -4 nor -6 is specified, both protocols",
        "    are tested. Only nodes that answer to the requesting address are listed;",
        "    nodes that answer by multicast (linuxptp, for one) are not heard.",
        "",
        "    -ptpList may be followed by -keyset to see the keyIds configured for use",
        "    with v2.1 security. -keyset and -allowedmasters are mutually exclusive.",
        ""}}}},
    {.name = "ptpTest",
     .order = 22,
     .applies = When<&F::ptpListener>,
     .run = Bind<[](const CheckSettings& s) {
                   // The two display flags are passed independently. 'showdup' and 'showseq' each
                   // compare seven letters, so -showDuplicates and -showSequence both match.
                   // -nopause is copied for the listener as well.
                   return PtpListenerSettings{.targetName = s.targetName,
                                              .showDupes = s.flags.showDuplicates,
                                              .showSequence = s.flags.showSequence,
                                              .noPause = s.flags.noPause};
                 },
                 RunPtpListener>,
     .switches = {{810, "ptptest", 7, SetFlag<&F::ptpListener>},
                  {160, "showdup", 7, SetFlag<&F::showDuplicates>},
                  {170, "showseq", 7, SetFlag<&F::showSequence>}},
     .help = {{380,
       {"    cwcheck -ptpTest [see below]      -- barebones PTP listener"}},
      {820,
       {"PTPTest:",
        "    -ptpTest by itself displays all multicast and unicast PTP traffic, color-",
        "    coded for easy recognition. You may add -showDupes for a more raw display,",
        "    where duplicate packets are not filtered out. You may add -showSequence",
        "    instead. With -showSequence, PTPTest only looks at Announces and Syncs,",
        "    displaying errors (non-sequential sequence numbers) in yellow text.",
        "    PTPTest joins FF05::181, FF02::6B, 224.0.1.129 and 224.0.0.107, not",
        "    FF0E::181. It shares ports 319 and 320 with the other PTP programs of",
        "    this machine and takes the unicast PTP packets sent to it: while it runs,",
        "    another PTP program here may miss them.",
        ""}}}},
    {.name = "syslog",
     .order = 23,
     .applies = When<&F::syslogListener>,
     .run = Bind<SyslogFrom, RunSyslogListener>,
     .switches = {{530, "syslog", 6, SetFlag<&F::syslogListener>}},
     .help = {{370,
       {"    cwcheck -syslog [-Ipv4|-Ipv6]     -- barebones syslog listener"}}}},
    {.name = "leapCheck",
     .order = 24,
     .applies = When<&F::leapCheck>,
     .run = Bind<[](const CheckSettings& s) {
                   // The 'leap' entry compares only four letters, yet -leapfile never lands here.
                   // Its entry has rank 500, below leap's 540, so FindSwitch meets 'leapfile'
                   // first. -leapCheck fails that eight-letter test ('leapChec' is not 'leapfile')
                   // and then matches 'leap'.
                   return LeapCheckSettings{.targetName = s.targetName, .tcp = s.flags.tcp, .timeoutMs = s.timeoutMs};
                 },
                 LeapCheck>,
     .switches = {{540, "leap", 4, SetFlag<&F::leapCheck>}},
     .help = {{190,
       {"    cwcheck [machine] -leapCheck      -- check CWServer leap flag"}}}},
    {.name = "eventMonitor",
     .order = 25,
     .applies = When<&F::eventMonitor>,
     .run = Bind<EventMonitorFrom, RunEventMonitor>,
     .switches = {{190, "eventmon", 8, SetFlag<&F::eventMonitor>}},
     .help = {{400,
       {"    cwcheck -eventMonitor             -- test SDK events and report status"}}}},
    {.name = "sync to a machine",
     .order = 26,
     .applies = SyncToMachine,
     .run = Bind<SyncFrom, RunSync>,
     .switches = {{620, "sync", 0, SetFlag<&F::sync>},
                  {940, "wait", 4, Wait}},
     .help = {{70,
       {"    cwcheck [machine] -sync           -- synchronize machine",
        "    cwcheck [machine] -sync -wait     -- wait for sync results",
        "    cwcheck [machine] -sync -wait=nn  -- wait nn secs for sync results"}},
      {560,
       {"SYNC: cwcheck -sync (no machine name specified) targets the master time",
        "    server, and triggers a full cascade synchronization. Targeting",
        "    a slave will trigger a cascade for that slave's clients only.",
        "    Use cwcheck machinenameOrIP -sync to target a specific machine.",
        ""}}}},
    {.name = "blockList",
     .order = 27,
     .applies = [](const CheckSettings& s) { return s.flags.blockList && !s.flags.clear; },
     .run = Bind<BlockListOf, RunBlockList>,
     .switches = {{580, "blockList", 0, SetFlag<&F::blockList>},
                  {330, "sortby", 6, SortColumn},
                  {340, "sortcol", 7, SortColumn}},
     .help = {{450,
       {"    cwcheck [machine] -blockList      -- shows DoS blocked IPs"}},
      {610,
       {"BlockList:",
        "    cwcheck [machine] -blockList shows the current IPs banned by Denial-of-",
        "    Service (flooding) protection.",
        "      -blockList by itself shows the list",
        "      -blockList -local shows the list using local time instead of UTC",
        "      You may add -sortcol:x (where x is 1-4) to sort the output",
        "      -blockList -clear clears the list (requires elevation)",
        ""}}}},
    {.name = "blockList -clear",
     .order = 29,
     .applies = When<&F::blockList>,
     .needsAdministrator = true,
     .run = Bind<BlockListOf, RunBlockListClear>,
     .switches = {{590, "clear", 0, SetFlag<&F::clear>}}},
    {.name = "problemReport",
     .order = 30,
     .applies = When<&F::problemReport>,
     .needsAdministrator = true,
     .run = Bind<NodeTool, FetchProblemReport>,
     .switches = {{30, "problemReport", 0, SetFlag<&F::problemReport>}},
     .help = {{480,
       {" *  cwcheck machine -problemReport    -- CWLinux only; fetches settings.zip"}}}},
    {.name = "test",
     .order = 31,
     .applies = When<&F::clockTest>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunClockTestCommand>,
     .switches = {{690, "test", 4, SetFlag<&F::clockTest>}},
     .help = {{250,
       {" *  cwcheck -test [-yes]              -- test machine's clock"}}}},
    {.name = "swTimestamps",
     .order = 32,
     .applies = When<&F::softwareTimestamps>,
     .needsAdministrator = true,
     .run = Bind<SwTimestampsFrom, RunSwTimestamps>,
     .switches = {{260, "swTimestamps", 12, SoftwareTimestamps}},
     .help = {{420,
       {" *  cwcheck [machine] -swTimestamps   -- shows machine's timestamping"}},
      {690,
       {"Software Timestamping:",
        "    cwcheck [machine] -swTimestamps displays the software timestamp settings",
        "    on the machine name or IP address you provide. If you omit the [machine]",
        "    parameter, operations refer to the local machine.",
        "",
        "      -swTimestamps by itself shows the settings",
        "      -swTimestamps:enable attempts to enable software timestamping",
        "      -swTimestamps:disable attempts to disable software timestamping",
        ""}}}},
    {.name = "leapfile",
     .order = 33,
     .applies = When<&F::leapListFetch>,
     .needsAdministrator = true,
     .run = Bind<LeapList, RunLeapListFetch>,
     .switches = {{500, "leapfile", 8, SetFlagWithText<&F::leapListFetch>}},
     .help = {{430,
       {" *  cwcheck -leapfile[:sourceURL][-y] -- fetches and parses leap-seconds.list"}}}},
    {.name = "t2",
     .order = 34,
     .applies = When<&F::t2>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunT2Command>,
     .switches = {{630, "t2", 0, SetFlag<&F::t2>}},
     .help = {{260,
       {" *  cwcheck -t2 [-yes]                -- test GSTAFT resolution (best)"}}}},
    {.name = "t3",
     .order = 35,
     .applies = When<&F::t3>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunT3Command>,
     .switches = {{640, "t3", 0, SetFlag<&F::t3>}},
     .help = {{270,
       {" *  cwcheck -t3 [-yes]                -- test GSTAFT resolution (default)"}}}},
    {.name = "t4",
     .order = 36,
     .applies = When<&F::t4>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, ComparePreciseTime>,
     .switches = {{650, "t4", 0, SetFlag<&F::t4>}},
     .help = {{280,
       {" *  cwcheck -t4 [-yes]                -- test GSTPATF (Win8+) resolution"}}}},
    {.name = "t5",
     .order = 37,
     .applies = When<&F::t5>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunT5Command>,
     .switches = {{660, "t5", 0, SetFlag<&F::t5>}}},
    {.name = "qpc",
     .order = 38,
     .applies = When<&F::counterTest>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunCounterTest>,
     .switches = {{430, "qpc", 3, SetFlagWithText<&F::counterTest>}},
     .help = {{290,
       {" *  cwcheck -qpc [:iterations]        -- test QPC (optional iterations)"}}}},
    {.name = "qpc2",
     .order = 39,
     .applies = When<&F::counterTest2>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunCounterRateSweepOfMachine>,
     .switches = {{420, "qpc2", 4, SetFlagWithText<&F::counterTest2>}},
     .help = {{300,
       {" *  cwcheck -qpc2 [:iterations]       -- test QPC (optional iterations)"}}}},
    {.name = "sps",
     .order = 40,
     .applies = When<&F::secondsPerSecondTest>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunSecondsPerSecondTestOfMachine>,
     .switches = {{360, "sps", 3, SetFlagWithText<&F::secondsPerSecondTest>},
                  {370, "rate", 4, Rate}}},
    {.name = "mstest",
     .order = 41,
     .applies = When<&F::interpolatorTest>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, RunInterpolatorTestOfMachine>,
     .switches = {{350, "mstest", 6, SetFlagWithText<&F::interpolatorTest>}}},
    {.name = "cmd",
     .order = 42,
     .applies = When<&F::singleCommand>,
     .needsAdministrator = true,
     .run = Bind<SingleCommandFrom, RunSingleCommand>,
     .switches = {{920, "cmd=", 4, SingleCommand}},
     .help = {{100,
       {"    cwcheck [machine] -cmd=nn         -- send command nn to machine"}}}},
    {.name = "sync via the master",
     .order = 43,
     .applies = When<&F::sync>,
     .needsAdministrator = true,
     .run = Bind<SyncFrom, RunSync>},
    {.name = "resetStats",
     .order = 44,
     .applies = When<&F::resetStatistics>,
     .needsAdministrator = true,
     .run = Bind<ServiceFrom, ResetStatistics>,
     .switches = {{600, "reset", 0, SetFlag<&F::resetStatistics>},
                  {610, "resetstats", 0, SetFlag<&F::resetStatistics>}},
     .help = {{60,
       {" *  cwcheck [machine] -resetStats     -- reset runtime statistics"}}}},
    {.name = "reload",
     .order = 45,
     .applies = When<&F::reload>,
     .needsAdministrator = true,
     .run = Bind<ServiceFrom, ReloadParameters>,
     .switches = {{180, "reload", 0, SetFlag<&F::reload>}},
     .help = {{180,
       {" *  cwcheck [machine] -reload         -- reload parameters from registry"}}}},
    {.name = "resetTimings",
     .order = 46,
     .applies = [](const CheckSettings& s) { return s.flags.resetTimings || s.flags.resetSerial || s.flags.resetClockId; },
     .needsAdministrator = true,
     .run = Bind<ServiceFrom, ResetTarget>,
     .switches = {{100, "resettiming", 11, SetFlag<&F::resetTimings>},
                  {110, "resetserial", 11, SetFlag<&F::resetSerial>},
                  {120, "resetclockid", 0, SetFlag<&F::resetClockId>},
                  {130, "norestart", 9, SetFlag<&F::noRestart>},
                  {890, "prepclone", 9, PrepareClone},
                  {900, "cloneprep", 9, PrepareClone}},
     .help = {{140,
       {" *  cwcheck [machine] -resetTimings   -- reset timings to defaults",
        " *  cwcheck [machine] -resetSerial    -- reset serial number",
        " *  cwcheck [machine] -resetClockId   -- reset PTP clockIdentity",
        "    cwcheck [machine] -noRestart      -- used with reset timings/serial"}},
      {780,
       {"Cloning:",
        "    cwcheck [machine] -prepclone combines -resettimings -resetserial",
        "    -resetclockid and -norestart to prepare a machine for cloning.",
        ""}}}},
    {.name = "setSTA",
     .order = 47,
     .applies = When<&F::setTimeAdjustment>,
     .needsAdministrator = true,
     .run = Bind<ClockTests, SetTimeAdjustmentOfMachine>,
     .switches = {{310, "setsystemtimeadjustment", 23, SetFlagWithText<&F::setTimeAdjustment>},
                  {320, "ssta", 4, SetFlagWithText<&F::setTimeAdjustment>}}},
    {.name = "firewall",
     .order = 48,
     .applies = When<&F::firewall>,
     .needsAdministrator = true,
     .needs = kNeedsNothing,
     .run = Bind<[](const CheckSettings& s) {
                   // The fields are positional: target, then parameterText (the help names open
                   // and close), then the profile flags in the order public, private, domain,
                   // standard. Each of those flags comes from this row's profile switches or from
                   // -all.
                   return FirewallSettings{s.targetName, s.parameterText,
                                           {s.flags.profilePublic, s.flags.profilePrivate,
                                            s.flags.profileDomain, s.flags.profileStandard}};
                 },
                 RunFirewallCommand>,
     .switches = {{910, "firewall", 8, SetFlagWithText<&F::firewall>},
                  {210, "public", 0, SetProfile<&F::profilePublic>},
                  {220, "private", 0, SetProfile<&F::profilePrivate>},
                  {230, "domain", 0, SetProfile<&F::profileDomain>},
                  {240, "standard", 0, SetProfile<&F::profileStandard>},
                  {250, "all", 0, FirewallProfileAll}},
     .help = {{350,
       {" *  cwcheck -firewall:open            -- opens time-protocol firewall ports",
        " *  cwcheck -firewall:close           -- closes time-protocol firewall ports"}},
      {1190,
       {"Firewall:",
        "    -firewall:open and -firewall:close work with the default Microsoft",
        "    firewall service. You may specify which profile(s) you want to open by",
        "    adding -private, -public, or -domain (for Vista and above) or by adding",
        "    -standard or -domain (for XP/2003). For example, to open the firewall for",
        "    the private and domain profiles only, use -firewall:open -private -domain",
        "    You may also specify -all to have CWCheck open all existing profiles.",
        "    The -firewall:close command deletes all time protocol firewall rules; do",
        "    not specify any profile options.",
        ""}}}},
    {.name = "hammer",
     .order = 49,
     .applies = When<&F::hammer>,
     .needsAdministrator = true,
     .needs = kNeedsNothing,
     .run = Hammer,
     .switches = {{550, "hammer", 6, SetFlag<&F::hammer>}}},
    {.name = "training start",
     .order = 50,
     .applies = When<&F::trainingStart>,
     .needsAdministrator = true,
     .run = Bind<ServiceFrom, StartOrStopTraining>,
     .switches = {{490, "training", 8, Training}}},
    {.name = "training stop",
     .order = 51,
     .applies = When<&F::trainingStop>,
     .needsAdministrator = true,
     .run = Bind<ServiceFrom, StartOrStopTraining>},
    {.name = "lock",
     .order = 52,
     .applies = [](const CheckSettings& s) { return s.flags.lockPhase || s.flags.lockInterphase; },
     .needsAdministrator = true,
     .run = Bind<LockFrom, LockTimings>,
     .switches = {{450, "lockphase", 9, SetFlag<&F::lockPhase>},
                  {460, "lockinterphase", 14, SetFlag<&F::lockInterphase>}}},
    {.name = "unlock",
     .order = 53,
     .applies = [](const CheckSettings& s) { return s.flags.unlockPhase || s.flags.unlockInterphase; },
     .needsAdministrator = true,
     .run = Bind<UnlockFrom, UnlockTimings>,
     .switches = {{470, "unlockphase", 11, SetFlag<&F::unlockPhase>},
                  {480, "unlockinterphase", 16, SetFlag<&F::unlockInterphase>}}},
    {.name = "stats by default",
     .order = 54,
     .applies = Always,
     .needsAdministrator = true,
     .run = Bind<StatisticsFrom, RunStatisticsReport>},
    {.name = "modifiers",
     .order = 0,
     .applies = nullptr,
     .run = nullptr,
     .switches = {{10, "nopause", 0, SetFlag<&F::noPause>},
                  {40, "yes", 0, SetFlag<&F::yes>},
                  {50, "y", 0, SetFlag<&F::yes>},
                  {140, "nolook", 6, SetFlag<&F::noLookups>},
                  {150, "nodns", 5, SetFlag<&F::noLookups>},
                  {380, "noset", 0, SetFlag<&F::noSet>},
                  {390, "hard", 0, SetFlag<&F::hardPacing>},
                  {440, "out", 3, OutputPath},
                  {520, "noprecise", 9, SetFlag<&F::noPrecise>},
                  {560, "tcp", 3, SetFlag<&F::tcp>},
                  {720, "local", 0, SetFlag<&F::localTime>},
                  {850, "4", 0, SetFlag<&F::ipv4>},
                  {860, "ipv4", 0, SetFlag<&F::ipv4>},
                  {870, "6", 0, SetFlag<&F::ipv6>},
                  {880, "ipv6", 0, SetFlag<&F::ipv6>},
                  // The report as one JSON document (read before the banner).
                  {960, "json", 0, JsonOutput}},
     .help = {{500,
       {"TCP vs UDP:",
        "    Most CW2 commands default to using UDP. Many CW2 commands may use either",
        "    TCP or UDP. You may force TCP by adding -tcp to the command line. This",
        "    often helps to determine if a failed command merely timed out or if it",
        "    was actively rejected. Ex: cwcheck 10.1.2.4 -tcp",
        ""}}}},
};

}  // namespace

// Returns the rows in table order, including the modifiers row with its null applies and run. A
// reader of this view that calls applies or run has to pass over order-0 rows.
const std::vector<CommandRow>& CommandTable() { return kRows; }

const std::vector<const CommandRow*>& PrecedenceChain() {
  // Built once, on first call, from pointers into kRows. kRows is a const vector that is never
  // resized, so the pointers stay valid. Order 0 marks the modifiers row, which has no applies or
  // run and is left out.
  static const std::vector<const CommandRow*> chain = [] {
    std::vector<const CommandRow*> rows;
    for (const CommandRow& row : kRows) {
      if (row.order != 0) rows.push_back(&row);
    }
    // Read in this order, row 27 declines -blockList when -clear is set, leaving row 29. Row 26
    // declines -sync without a target, leaving row 43. Row 54 accepts whatever is left.
    // stable_sort keeps table order between equal orders.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CommandRow* a, const CommandRow* b) { return a->order < b->order; });
    return rows;
  }();
  return chain;
}

const SwitchEntry* FindSwitch(std::string_view name) {
  // Holds every row's switches, flattened once and sorted by rank. The first match in rank order
  // wins, so rank, not the row a switch sits in, settles overlaps. For example, '-traceNTP' meets
  // 'tracentp' (rank 400, exact) before 'trace' (rank 410, five letters). '-traceCW2' fails the
  // exact test and matches 'trace'.
  static const std::vector<const SwitchEntry*> byRank = [] {
    std::vector<const SwitchEntry*> entries;
    for (const CommandRow& row : kRows) {
      for (const SwitchEntry& entry : row.switches) entries.push_back(&entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SwitchEntry* a, const SwitchEntry* b) { return a->rank < b->rank; });
    return entries;
  }();
  for (const SwitchEntry* entry : byRank) {
    // With prefix 0 the whole name must equal the entry, ignoring case; otherwise only the first
    // prefix letters are compared. The name still holds any ':' or '=' value, so only
    // nonzero-prefix entries can accept one. '-wait=30' arrives as 'wait=30' and matches 'wait' on
    // four letters, while the exact entry 'sync' refuses 'sync=1'.
    bool match = entry->prefix == 0 ? EqualsNoCase(name, entry->name)
                                    : EqualsNoCaseN(name, entry->name, entry->prefix);
    if (match) return entry;
  }
  // A null result makes ParseCommandLine call NotUnderstood and count the word as a command
  // switch.
  return nullptr;
}

// Rebuilt on each call. Every row's help blocks, modifiers row included, are sorted by place and
// concatenated. Place, not row order, sets the layout: 'SYNTAX:' (10) comes first, then the usage
// lines from -stats (50), -resetStats (60), -sync (70) and so on. Row 1's blank line (490) closes
// them, and the sections run from 'TCP vs UDP:' (500) to 'Firewall:' (1190). Rows without help add
// nothing.
std::vector<const char*> HelpTextLines() {
  std::vector<const HelpBlock*> blocks;
  for (const CommandRow& row : kRows) {
    for (const HelpBlock& block : row.help) blocks.push_back(&block);
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const HelpBlock* a, const HelpBlock* b) { return a->place < b->place; });
  std::vector<const char*> lines;
  // Only pointers are copied. They point where the table's own entries point, so they stay valid
  // for as long as kRows does.
  for (const HelpBlock* block : blocks) lines.insert(lines.end(), block->lines.begin(), block->lines.end());
  return lines;
}

}  // namespace cw
