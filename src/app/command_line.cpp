#include "app/command_line.h"

#include <string>

#include "app/allowed_commands.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/text_compare.h"
#include "common/win_status.h"

namespace cw {

namespace {

// One switch as the actions see it.
struct Switch {
  CheckSettings& settings;
  std::string_view name;   // without the leading '-' or '/'
  std::string_view value;  // after the first ':' or '=', whichever comes first
  bool hasValue;
  bool legacyFirewallProfiles;
};

// Returns 0, or 87 after printing why.
using SwitchAction = uint32_t (*)(Switch&);

struct SwitchRule {
  const char* name;
  size_t prefix;  // 0: the whole name must match; n: only the first n characters are compared
  SwitchAction action;
};

uint32_t NotUnderstood(const Switch& sw) {
  Print("Argument \"%s\" not understood\n", std::string(sw.name).c_str());
  return status::kInvalidParameter;
}

// A number value: a missing (or empty) value leaves the number as it is.
uint32_t NumberInto(Switch& sw, uint32_t& field, bool decimalOnly) {
  if (!sw.hasValue || sw.value.empty()) return 0;
  uint32_t number = 0;
  if (!ParseUnsigned(sw.value, decimalOnly, number)) return NotUnderstood(sw);
  field = number;
  return 0;
}

uint32_t ParameterText(Switch& sw) {
  sw.settings.parameterText = std::string(sw.value);
  return 0;
}

uint32_t SingleCommand(Switch& sw) {
  CheckSettings& s = sw.settings;
  CommandFlags& f = s.flags;
  // The table guarantees "cmd=": the value starts after that first '='.
  std::string_view value = sw.name.substr(4);
  size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    s.parameterText = std::string(value.substr(colon + 1));
    value = value.substr(0, colon);
  } else {
    s.parameterText.clear();
  }
  f.singleCommand = true;

  uint32_t code = 0;
  bool isName = !value.empty() && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  bool known = isName ? LookUpCommandName(s.allowedCommands, value, code)
                      : ParseUnsigned(value, false, code);
  if (!known) {
    Print("Unknown or unsupported command \"%s\"\n", std::string(value).c_str());
    return status::kInvalidParameter;
  }
  s.commandCode = code;
  // Three codes are commands of their own.
  constexpr uint32_t kSync = 3, kStats = 128, kReset = 129;
  if (code == kStats || code == kSync || code == kReset) f.singleCommand = false;
  if (code == kSync) f.sync = true;
  if (code == kReset) f.resetStatistics = true;
  return 0;
}

uint32_t FirewallProfileAll(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  if (!f.firewall) return 0;
  f.profileDomain = true;
  f.profileStandard = sw.legacyFirewallProfiles;
  f.profilePublic = !sw.legacyFirewallProfiles;
  f.profilePrivate = !sw.legacyFirewallProfiles;
  return 0;
}

uint32_t SoftwareTimestamps(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  f.softwareTimestamps = true;
  if (StartsWithNoCase(sw.value, "en")) f.softwareTimestampsEnable = true;
  if (StartsWithNoCase(sw.value, "dis")) f.softwareTimestampsDisable = true;
  return 0;
}

uint32_t Training(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  if (ContainsNoCase(sw.name, "start")) f.trainingStart = true;
  if (ContainsNoCase(sw.name, "stop")) f.trainingStop = true;
  return 0;
}

uint32_t PrepareClone(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  f.resetTimings = f.resetSerial = f.resetClockId = f.noRestart = f.prepareClone = true;
  return 0;
}

// Shorthands for the table: a flag; a flag with the parameter text; a firewall profile, which
// takes the firewall flag's value (so it counts only after -firewall).
using Flag = bool CommandFlags::*;
template <Flag member>
uint32_t SetFlag(Switch& sw) {
  sw.settings.flags.*member = true;
  return 0;
}
template <Flag member>
uint32_t SetFlagWithText(Switch& sw) {
  sw.settings.flags.*member = true;
  return ParameterText(sw);
}
template <Flag member>
uint32_t SetProfile(Switch& sw) {
  sw.settings.flags.*member = sw.settings.flags.firewall;
  return 0;
}

// The switches in matching order: the first entry that matches decides.
const SwitchRule kSwitchTable[] = {
    {"nopause", 0, SetFlag<&CommandFlags::noPause>},
    {"logfile", 0, SetFlag<&CommandFlags::logFileEcho>},
    {"problemReport", 0, SetFlag<&CommandFlags::problemReport>},
    {"yes", 0, SetFlag<&CommandFlags::yes>},
    {"y", 0, SetFlag<&CommandFlags::yes>},
    {"ver", 3, SetFlag<&CommandFlags::versionOnly>},
    {"v", 0, SetFlag<&CommandFlags::versionOnly>},
    {"remscan", 0, SetFlag<&CommandFlags::remoteScan>},
    {"remotescan", 0, SetFlag<&CommandFlags::remoteScan>},
    {"resettiming", 11, SetFlag<&CommandFlags::resetTimings>},
    {"resetserial", 11, SetFlag<&CommandFlags::resetSerial>},
    {"resetclockid", 0, SetFlag<&CommandFlags::resetClockId>},
    {"norestart", 9, SetFlag<&CommandFlags::noRestart>},
    {"nolook", 6, SetFlag<&CommandFlags::noLookups>},
    {"nodns", 5, SetFlag<&CommandFlags::noLookups>},
    {"showdup", 7, SetFlag<&CommandFlags::showDuplicates>},
    {"showseq", 7, SetFlag<&CommandFlags::showSequence>},
    {"reload", 0, SetFlag<&CommandFlags::reload>},
    {"eventmon", 8, SetFlag<&CommandFlags::eventMonitor>},
    {"stats2", 0, SetFlag<&CommandFlags::extendedStatistics>},
    {"public", 0, SetProfile<&CommandFlags::profilePublic>},
    {"private", 0, SetProfile<&CommandFlags::profilePrivate>},
    {"domain", 0, SetProfile<&CommandFlags::profileDomain>},
    {"standard", 0, SetProfile<&CommandFlags::profileStandard>},
    {"all", 0, FirewallProfileAll},
    {"swTimestamps", 12, SoftwareTimestamps},
    {"monitorstemtimeadj", 18, SetFlag<&CommandFlags::monitorTimeAdjustment>},
    {"monitorsta", 0, SetFlag<&CommandFlags::monitorTimeAdjustment>},
    {"getsystemtimeadjustment", 23, SetFlag<&CommandFlags::getTimeAdjustment>},
    {"gsta", 0, SetFlag<&CommandFlags::getTimeAdjustment>},
    {"setsystemtimeadjustment", 23, SetFlagWithText<&CommandFlags::setTimeAdjustment>},
    {"ssta", 4, SetFlagWithText<&CommandFlags::setTimeAdjustment>},
    {"sortby", 6, [](Switch& sw) { return NumberInto(sw, sw.settings.sortColumn, true); }},
    {"sortcol", 7, [](Switch& sw) { return NumberInto(sw, sw.settings.sortColumn, true); }},
    {"mstest", 6, SetFlagWithText<&CommandFlags::interpolatorTest>},
    {"sps", 3, SetFlagWithText<&CommandFlags::secondsPerSecondTest>},
    {"rate", 4, [](Switch& sw) { return NumberInto(sw, sw.settings.rate, false); }},
    {"noset", 0, SetFlag<&CommandFlags::noSet>},
    {"hard", 0, SetFlag<&CommandFlags::hardPacing>},
    {"tracentp", 0, SetFlag<&CommandFlags::traceNtp>},
    {"trace", 5, SetFlag<&CommandFlags::traceCw2>},
    {"qpc2", 4, SetFlagWithText<&CommandFlags::counterTest2>},
    {"qpc", 3, SetFlagWithText<&CommandFlags::counterTest>},
    {"out", 3, [](Switch& sw) -> uint32_t { sw.settings.outputFile = std::string(sw.value); return 0; }},
    {"lockphase", 9, SetFlag<&CommandFlags::lockPhase>},
    {"lockinterphase", 14, SetFlag<&CommandFlags::lockInterphase>},
    {"unlockphase", 11, SetFlag<&CommandFlags::unlockPhase>},
    {"unlockinterphase", 16, SetFlag<&CommandFlags::unlockInterphase>},
    {"training", 8, Training},
    {"leapfile", 8, SetFlagWithText<&CommandFlags::leapListFetch>},
    {"loadlibrary", 0, SetFlag<&CommandFlags::loadLibraryTest>},
    {"noprecise", 9, SetFlag<&CommandFlags::noPrecise>},
    {"syslog", 6, SetFlag<&CommandFlags::syslogListener>},
    {"leap", 4, SetFlag<&CommandFlags::leapCheck>},
    {"hammer", 6, SetFlag<&CommandFlags::hammer>},
    {"tcp", 3, SetFlag<&CommandFlags::tcp>},
    {"stat", 4, SetFlag<&CommandFlags::statistics>},
    {"blockList", 0, SetFlag<&CommandFlags::blockList>},
    {"clear", 0, SetFlag<&CommandFlags::clear>},
    {"reset", 0, SetFlag<&CommandFlags::resetStatistics>},
    {"resetstats", 0, SetFlag<&CommandFlags::resetStatistics>},
    {"sync", 0, SetFlag<&CommandFlags::sync>},
    {"t2", 0, SetFlag<&CommandFlags::t2>},
    {"t3", 0, SetFlag<&CommandFlags::t3>},
    {"t4", 0, SetFlag<&CommandFlags::t4>},
    {"t5", 0, SetFlag<&CommandFlags::t5>},
    {"drift", 0, SetFlag<&CommandFlags::driftMeasurement>},
    {"driftfi", 7, SetFlag<&CommandFlags::driftFiles>},
    {"test", 4, SetFlag<&CommandFlags::clockTest>},
    {"?", 1, SetFlag<&CommandFlags::help>},
    {"help", 4, SetFlag<&CommandFlags::help>},
    {"local", 0, SetFlag<&CommandFlags::localTime>},
    {"cpuid", 0, SetFlag<&CommandFlags::cpuInformation>},
    {"adapter", 7, SetFlag<&CommandFlags::adapters>},
    {"int", 3, SetFlag<&CommandFlags::interfaces>},
    {"noex", 4, SetFlag<&CommandFlags::suppressExpired>},
    {"ptpstats", 0, SetFlag<&CommandFlags::ptpStatistics>},
    {"once", 0, SetFlag<&CommandFlags::once>},
    {"ptpmast", 7, SetFlag<&CommandFlags::ptpMasters>},
    {"ptpslav", 7, SetFlag<&CommandFlags::ptpSlaves>},
    {"ptptest", 7, SetFlag<&CommandFlags::ptpListener>},
    {"ptplist", 7, SetFlag<&CommandFlags::ptpNodeList>},
    {"allowedm", 8, SetFlag<&CommandFlags::allowedMasters>},
    {"keyset", 0, SetFlag<&CommandFlags::keySet>},
    {"4", 0, SetFlag<&CommandFlags::ipv4>},
    {"ipv4", 0, SetFlag<&CommandFlags::ipv4>},
    {"6", 0, SetFlag<&CommandFlags::ipv6>},
    {"ipv6", 0, SetFlag<&CommandFlags::ipv6>},
    {"prepclone", 9, PrepareClone},
    {"cloneprep", 9, PrepareClone},
    {"firewall", 8, SetFlagWithText<&CommandFlags::firewall>},
    {"cmd=", 4, SingleCommand},
    {"variance", 8,
     [](Switch& sw) { sw.settings.flags.variance = true; return NumberInto(sw, sw.settings.timeoutMs, false); }},
    {"wait", 4,
     [](Switch& sw) { sw.settings.flags.wait = true; return NumberInto(sw, sw.settings.waitSeconds, false); }},
};

const SwitchRule* FindSwitch(std::string_view name) {
  for (const SwitchRule& rule : kSwitchTable) {
    bool match = rule.prefix == 0 ? EqualsNoCase(name, rule.name)
                                  : EqualsNoCaseN(name, rule.name, rule.prefix);
    if (match) return &rule;
  }
  return nullptr;
}

}  // namespace

bool ParseUnsigned(std::string_view text, bool decimalOnly, uint32_t& out) {
  uint32_t base = 10;
  if (!decimalOnly && text.size() > 1 && text[0] == '0') {
    if (text[1] == 'x' || text[1] == 'X') {
      base = 16;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    if (digit >= base) return false;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

uint32_t ParseCommandLine(CheckSettings& settings, int argc, const char* const* argv) {
  bool anySwitch = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      anySwitch = true;
      Switch sw{settings, arg.substr(1), {}, false, Process().osFacts.legacyFirewallProfiles};
      size_t separator = sw.name.find_first_of(":=");
      if (separator != std::string_view::npos) {
        sw.hasValue = true;
        sw.value = sw.name.substr(separator + 1);
      }
      const SwitchRule* rule = FindSwitch(sw.name);
      uint32_t result = rule ? rule->action(sw) : NotUnderstood(sw);
      if (result != 0) return result;
    } else if (EqualsNoCase(arg, "help") || (!arg.empty() && arg[0] == '?')) {
      settings.flags.help = true;
    } else if (settings.targetName.empty()) {
      settings.targetName = std::string(arg);
    }
  }
  CommandFlags& f = settings.flags;
  if (!f.ipv4 && !f.ipv6) f.ipv4 = f.ipv6 = true;
  if (!anySwitch) f.statistics = true;
  return 0;
}

}  // namespace cw
