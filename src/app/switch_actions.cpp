/*
 * Carries out what a switch entry does to the CheckSettings record held in Switch. Each action
 * returns 0, or status::kInvalidParameter after printing why. Number values go through NumberInto,
 * which leaves the field alone when no value is given. SingleCommand reads the command from the
 * switch name itself rather than from value.
 */
#include "app/switch_actions.h"

#include <string>

#include "app/allowed_commands.h"
#include "common/number_text.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/text_compare.h"
#include "common/win_status.h"

namespace cw {

uint32_t NotUnderstood(const Switch& sw) {
  PrintDiagnostic(Tone::Normal, "Argument \"%s\" not understood\n", std::string(sw.name).c_str());
  return status::kInvalidParameter;
}

uint32_t NumberInto(Switch& sw, uint32_t& field, bool decimalOnly) {
  // Both "-rate" and "-rate:" succeed and keep the field's current number.
  if (!sw.hasValue || sw.value.empty()) return 0;
  uint32_t number = 0;
  // A bad number leaves the field unchanged.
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
  // A leading letter means a name looked up among the allowed commands; anything else is parsed as
  // a number that need not be decimal.
  bool isName = !value.empty() && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  bool known = isName ? LookUpCommandName(s.allowedCommands, value, code)
                      : ParseUnsigned(value, false, code);
  if (!known) {
    PrintDiagnostic(Tone::Normal, "Unknown or unsupported command \"%s\"\n", std::string(value).c_str());
    return status::kInvalidParameter;
  }
  s.commandCode = code;
  // Three codes are commands of their own.
  constexpr uint32_t kSync = 3, kStats = 128, kReset = 129;
  // Codes 3, 128 and 129 turn singleCommand back off; 3 also sets sync, 129 sets resetStatistics,
  // and 128 sets neither.
  if (code == kStats || code == kSync || code == kReset) f.singleCommand = false;
  if (code == kSync) f.sync = true;
  if (code == kReset) f.resetStatistics = true;
  return 0;
}

uint32_t FirewallProfileAll(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  // Without an earlier -firewall this changes nothing. With it, domain is always set; legacy
  // profiles add standard only, the others add public and private.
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
  // Both tests are prefixes, so "en", "enable" and "ENABLED" all count; any other value sets only
  // softwareTimestamps.
  if (StartsWithNoCase(sw.value, "en")) f.softwareTimestampsEnable = true;
  if (StartsWithNoCase(sw.value, "dis")) f.softwareTimestampsDisable = true;
  return 0;
}

uint32_t Training(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  // These are substring tests, so a name containing both words sets both flags.
  if (ContainsNoCase(sw.name, "start")) f.trainingStart = true;
  if (ContainsNoCase(sw.name, "stop")) f.trainingStop = true;
  return 0;
}

uint32_t PrepareClone(Switch& sw) {
  CommandFlags& f = sw.settings.flags;
  f.resetTimings = f.resetSerial = f.resetClockId = f.noRestart = f.prepareClone = true;
  return 0;
}

uint32_t SortColumn(Switch& sw) { return NumberInto(sw, sw.settings.sortColumn, true); }
uint32_t Rate(Switch& sw) { return NumberInto(sw, sw.settings.rate, false); }

uint32_t OutputPath(Switch& sw) {
  sw.settings.outputFile = std::string(sw.value);
  return 0;
}

uint32_t Variance(Switch& sw) {
  sw.settings.flags.variance = true;
  // The flag stays set even when the number fails to parse; the same holds for Wait.
  return NumberInto(sw, sw.settings.timeoutMs, false);
}

uint32_t Wait(Switch& sw) {
  sw.settings.flags.wait = true;
  return NumberInto(sw, sw.settings.waitSeconds, false);
}

uint32_t JsonOutput(Switch& sw) {
  sw.settings.flags.json = true;
  return 0;
}

uint32_t VersionLine(Switch& sw) {
  sw.settings.flags.versionOnly = sw.settings.flags.versionLine = true;
  return 0;
}

}  // namespace cw
