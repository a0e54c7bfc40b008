#pragma once
// How each switch of the command table is written for people: the spelling the help text uses
// (the parser accepts it and it chooses that very entry), else the entry's own name. The man
// page and the shell completion are generated from these, so they follow the table.
#include <string>
#include <vector>

#include "app/command_table.h"

namespace cw {

// "-ptpMasters" for the entry "ptpmast" (prefix 7); "-" + name when the help never writes it.
std::string SwitchSpelling(const SwitchEntry& entry);

// Every entry of every row, in table order.
std::vector<const SwitchEntry*> AllSwitchEntries();

}  // namespace cw
