// Writes the man page and the bash completion from the command table, so both list exactly the
// switches the parser knows. Run by the build:
//   cwcheck-docgen man TEMPLATE OUT      the man page: TEMPLATE with @COMMANDS@, @MODIFIERS@
//                                        and @VERSION@ filled in
//   cwcheck-docgen completion OUT        the bash completion script
//   cwcheck-docgen switches              every switch as written, one a line (for the tests)
// Hand-written descriptions of switches the help text does not describe sit in the template as
// comment lines: `.\"@command NAME text` or `.\"@modifier NAME text` (NAME as in the table).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "app/switch_spellings.h"
#include "common/process_state.h"

namespace {

using cw::CommandRow;
using cw::SwitchEntry;

struct Description {
  bool modifier = false;
  std::string text;
};
using Descriptions = std::map<std::string, Description>;

// Text as groff reads it literally: backslashes and minus signs escaped, no request at a line's
// start.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// " *  cwcheck [machine] -reload   -- reload parameters" -> the usage and what it does. (The
// administrator's '*' is left out: each command says whether it needs one.)
struct Usage {
  std::string_view command;
  std::string_view what;
};
bool ParseUsage(std::string_view line, Usage& out) {
  size_t dashes = line.find(" -- ");
  if (dashes == std::string_view::npos) return false;
  std::string_view head = line.substr(0, dashes);
  if (head.starts_with(" *")) head.remove_prefix(2);
  head = Trim(head);
  if (!head.starts_with("cwcheck")) return false;
  out = {head, Trim(line.substr(dashes + 4))};
  return true;
}

bool IsModifier(const Descriptions& descriptions, const SwitchEntry& entry) {
  auto it = descriptions.find(entry.name);
  return it != descriptions.end() && it->second.modifier;
}

std::string Bold(const SwitchEntry& entry) { return "\\fB" + Roff(cw::SwitchSpelling(entry)) + "\\fR"; }

// How the parser takes the switch beyond the spelling shown.
std::string Matching(const SwitchEntry& entry) {
  if (entry.prefix == 0 || size_t{entry.prefix} + 1 >= cw::SwitchSpelling(entry).size()) return "";
  std::string first(entry.name, entry.prefix);
  return " (any switch that begins with \\fB" + Roff("-" + first) + "\\fR)";
}

void WriteRow(std::ostream& out, const CommandRow& row, const Descriptions& descriptions) {
  std::vector<const SwitchEntry*> commands;
  std::vector<const SwitchEntry*> modifiers;
  for (const SwitchEntry& entry : row.switches) {
    (IsModifier(descriptions, entry) ? modifiers : commands).push_back(&entry);
  }
  if (commands.empty()) return;

  std::string title;
  for (const SwitchEntry* entry : commands) {
    title += (title.empty() ? "" : ", ") + Roff(cw::SwitchSpelling(*entry));
  }
  out << ".SS \"" << title << "\"\n";

  bool described = false;
  std::vector<std::vector<std::string_view>> prose;
  for (const cw::HelpBlock& block : row.help) {
    std::vector<std::string_view> text;
    for (const char* line : block.lines) {
      Usage usage;
      if (ParseUsage(line, usage)) {
        out << ".TP\n.B " << Roff(usage.command) << "\n" << Roff(usage.what) << "\n";
        described = true;
      } else {
        text.push_back(line);
      }
    }
    while (!text.empty() && Trim(text.back()).empty()) text.pop_back();
    if (!text.empty()) prose.push_back(text);
  }
  for (const SwitchEntry* entry : commands) {
    auto it = descriptions.find(entry->name);
    if (it == descriptions.end()) continue;
    out << ".TP\n" << Bold(*entry) << "\n" << Roff(it->second.text) << "\n";
    described = true;
  }
  out << ".PP\n";
  if (!described) out << "Chooses this command.\n";
  for (const SwitchEntry* entry : commands) {
    if (!Matching(*entry).empty()) out << Bold(*entry) << Matching(*entry) << ".\n";
  }
  if (row.needsAdministrator) out << "Needs an administrator (on Linux: root).\n";
  for (const auto& text : prose) {
    out << ".PP\n.nf\n";
    for (std::string_view line : text) out << Roff(line) << "\n";
    out << ".fi\n";
  }
  for (const SwitchEntry* entry : modifiers) {
    out << ".TP\n" << Bold(*entry) << Matching(*entry) << "\n" << Roff(descriptions.at(entry->name).text) << "\n";
  }
}

void WriteModifiers(std::ostream& out, const Descriptions& descriptions) {
  for (const CommandRow& row : cw::CommandTable()) {
    if (row.order != 0) continue;
    for (const SwitchEntry& entry : row.switches) {
      auto it = descriptions.find(entry.name);
      out << ".TP\n" << Bold(entry) << Matching(entry) << "\n"
          << (it == descriptions.end() ? std::string("Modifies the command of the run.") : Roff(it->second.text))
          << "\n";
    }
  }
}

void WriteCommands(std::ostream& out, const Descriptions& descriptions) {
  for (const CommandRow* row : cw::PrecedenceChain()) WriteRow(out, *row, descriptions);
}

// Reads the template: description lines are taken out, placeholders filled in.
bool WriteManPage(const std::string& templatePath, std::ostream& out) {
  std::ifstream in(templatePath);
  if (!in) {
    std::cerr << "cwcheck-docgen: cannot read " << templatePath << "\n";
    return false;
  }
  std::vector<std::string> lines;
  Descriptions descriptions;
  for (std::string line; std::getline(in, line);) {
    bool description = false;
    for (std::string_view kind : {".\\\"@command ", ".\\\"@modifier "}) {
      if (!line.starts_with(kind)) continue;
      std::string_view rest = std::string_view(line).substr(kind.size());
      size_t space = rest.find(' ');
      if (space == std::string_view::npos) space = rest.size();
      descriptions[std::string(rest.substr(0, space))] = {kind.find("modifier") != std::string_view::npos,
                                                          std::string(Trim(rest.substr(std::min(space + 1, rest.size()))))};
      description = true;
    }
    if (!description) lines.push_back(line);
  }
  // A description of a switch the table no longer has would silently document nothing.
  std::set<std::string> names;
  for (const SwitchEntry* entry : cw::AllSwitchEntries()) names.insert(entry->name);
  for (const auto& [name, description] : descriptions) {
    if (!names.contains(name)) {
      std::cerr << "cwcheck-docgen: " << templatePath << " describes \"" << name
                << "\", which is no switch of the command table\n";
      return false;
    }
  }
  for (std::string& line : lines) {
    if (line == "@COMMANDS@") {
      WriteCommands(out, descriptions);
      continue;
    }
    if (line == "@MODIFIERS@") {
      WriteModifiers(out, descriptions);
      continue;
    }
    for (size_t at; (at = line.find("@VERSION@")) != std::string::npos;) line.replace(at, 9, cw::kProgramVersion);
    out << line << "\n";
  }
  return true;
}

std::set<std::string> Spellings() {
  std::set<std::string> all;
  for (const SwitchEntry* entry : cw::AllSwitchEntries()) all.insert(cw::SwitchSpelling(*entry));
  return all;
}

void WriteCompletion(std::ostream& out) {
  out << "# bash completion for cwcheck. Generated from the command table at build time; do not edit.\n"
         "# Switches complete in any case and after '-' or '/'; other words complete as host names.\n"
         "_cwcheck() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} lead typed word\n"
         "  local -a words=(";
  for (const std::string& spelling : Spellings()) out << " '" << spelling << "'";
  out << " )\n"
         "  COMPREPLY=()\n"
         "  case $cur in\n"
         "    -* | /*)\n"
         "      lead=${cur:0:1}\n"
         "      typed=-${cur:1}\n"
         "      for word in \"${words[@]}\"; do\n"
         "        if [[ ${word,,} == \"${typed,,}\"* ]]; then COMPREPLY+=(\"$lead${word:1}\"); fi\n"
         "      done\n"
         "      ;;\n"
         "    *) mapfile -t COMPREPLY < <(compgen -A hostname -- \"$cur\") ;;\n"
         "  esac\n"
         "}\n"
         "complete -F _cwcheck cwcheck\n";
}

// Writes through a temporary file and a rename, so a failed run leaves no half file behind.
template <typename Write>
int WriteFile(const std::string& path, Write write) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !write(out) || !out.flush()) {
      std::cerr << "cwcheck-docgen: cannot write " << temporary << "\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "cwcheck-docgen: cannot rename " << temporary << " to " << path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "man") {
    return WriteFile(args[2], [&](std::ostream& out) { return WriteManPage(args[1], out); });
  }
  if (args.size() == 2 && args[0] == "completion") {
    return WriteFile(args[1], [](std::ostream& out) {
      WriteCompletion(out);
      return true;
    });
  }
  if (args.size() == 1 && args[0] == "switches") {
    for (const std::string& spelling : Spellings()) std::cout << spelling << "\n";
    return 0;
  }
  std::cerr << "usage: cwcheck-docgen man TEMPLATE OUT | completion OUT | switches\n";
  return 2;
}
