#include "app/switch_spellings.h"

#include <cctype>
#include <string_view>

namespace cw {

namespace {

bool TokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '?';
}

// The switches a help line writes: '-' at the start or after a space, '[', '(' or '|', then
// letters, digits, '-' or '?', and a '=' right after them (as in -cmd=).
template <typename Visit>
void ForEachSwitchToken(std::string_view line, Visit visit) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '-') continue;
    if (i > 0 && line[i - 1] != ' ' && line[i - 1] != '[' && line[i - 1] != '(' && line[i - 1] != '|') continue;
    size_t end = i + 1;
    while (end < line.size() && TokenChar(line[end])) ++end;
    if (end < line.size() && line[end] == '=') ++end;
    if (end > i + 1) visit(line.substr(i, end - i));
    i = end;
  }
}

}  // namespace

std::string SwitchSpelling(const SwitchEntry& entry) {
  std::string_view best;
  for (const char* line : HelpTextLines()) {
    ForEachSwitchToken(line, [&](std::string_view token) {
      // "-wait=30" is written "-wait"; "-cmd=" needs its '=' to be the switch at all.
      if (token.ends_with('=') && FindSwitch(token.substr(1, token.size() - 2)) == &entry) token.remove_suffix(1);
      if (token.size() > best.size() && FindSwitch(token.substr(1)) == &entry) best = token;
    });
  }
  if (!best.empty()) return std::string(best);
  return std::string("-") + entry.name;
}

std::vector<const SwitchEntry*> AllSwitchEntries() {
  std::vector<const SwitchEntry*> entries;
  for (const CommandRow& row : CommandTable()) {
    for (const SwitchEntry& entry : row.switches) entries.push_back(&entry);
  }
  return entries;
}

}  // namespace cw
