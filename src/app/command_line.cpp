#include "app/command_line.h"

#include <string>

#include "app/command_table.h"
#include "common/process_state.h"
#include "common/text_compare.h"

namespace cw {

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
      const SwitchEntry* entry = FindSwitch(sw.name);
      uint32_t result = entry ? entry->action(sw) : NotUnderstood(sw);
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
