/*
 * Turns argv into the CheckSettings record. Each word starting with '-' or '/' is looked up in the
 * switch table, and its action fills the record. The word 'help', or any word starting with '?',
 * sets the help flag. The first other word becomes the target, and later plain words are dropped.
 * ScanOutputChoice only notes --version and -json.
 */
#include "app/command_line.h"

#include <string>

#include "app/command_table.h"
#include "common/process_state.h"
#include "common/text_compare.h"

namespace cw {

uint32_t ParseCommandLine(CheckSettings& settings, int argc, const char* const* argv) {
  bool anySwitch = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      Switch sw{settings, arg.substr(1), {}, false, Process().osFacts.legacyFirewallProfiles};
      // The value is split off, but sw.name keeps it, so '-wait=30' is looked up as 'wait=30' with
      // the value '30'.
      size_t separator = sw.name.find_first_of(":=");
      if (separator != std::string_view::npos) {
        sw.hasValue = true;
        sw.value = sw.name.substr(separator + 1);
      }
      const SwitchEntry* entry = FindSwitch(sw.name);
      // The output's form is no command: 'cwcheck host -json' is still the statistics report.
      if (!entry || entry->action != JsonOutput) anySwitch = true;
      uint32_t result = entry ? entry->action(sw) : NotUnderstood(sw);
      // The first failing switch ends the parse, and later words are not read.
      if (result != 0) return result;
    } else if (EqualsNoCase(arg, "help") || (!arg.empty() && arg[0] == '?')) {
      settings.flags.help = true;
    } else if (settings.targetName.empty()) {
      settings.targetName = std::string(arg);
    }
  }
  CommandFlags& f = settings.flags;
  // Naming neither family means both.
  if (!f.ipv4 && !f.ipv6) f.ipv4 = f.ipv6 = true;
  if (!anySwitch) f.statistics = true;
  return 0;
}

OutputChoice ScanOutputChoice(int argc, const char* const* argv) {
  OutputChoice choice;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
    const SwitchEntry* entry = FindSwitch(arg.substr(1));
    if (entry && entry->action == VersionLine) choice.versionLine = true;
    if (entry && entry->action == JsonOutput) choice.json = true;
  }
  return choice;
}

}  // namespace cw
