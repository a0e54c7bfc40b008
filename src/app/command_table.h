#pragma once
// The one table of commands. A row holds everything that belongs to one command: the switches
// that choose it (with their place in the matching order), its place in the precedence chain,
// whether it needs an administrator, how its settings are taken from the command line, its
// handler and its lines of the help text. The parser, the dispatcher and the help are read from
// it, so adding a command is one row here plus the command's own files.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/check_settings.h"
#include "app/switch_actions.h"

namespace cw {

// Every row's `run` takes the record and returns a status (0 success, else a Win32, Winsock or
// suite code).
using CommandHandler = uint32_t (*)(const CheckSettings&);

// One spelling of a switch.
struct SwitchEntry {
  // Place in the matching order: switches are compared lowest rank first and the first that
  // matches decides, so a longer name must rank before a shorter prefix that would take it.
  uint16_t rank;
  const char* name;  // as typed, without '-' or '/'
  uint8_t prefix;    // 0: the whole name must match; n: only the first n characters count
  SwitchAction action;
};

// Consecutive lines of the help text, and where they stand in it (the help prints every block
// of every row in the order of `place`).
struct HelpBlock {
  uint16_t place;
  std::vector<const char*> lines;
};

// What a command needs prepared before it runs; start-up prepares only that much.
enum Needs : uint8_t {
  kNeedsNothing = 0,
  kNeedsIdentity = 1,      // the machine serial number (created when there is none), the keyring
  kNeedsClock = 2,         // privileges, priority, the clock layer, the system's clock facts
  kNeedsNamedObjects = 4,  // the audit events, the time service's status events
  kNeedsAddresses = 8,     // the local address cache
  kNeedsEverything = 15,
};

struct CommandRow {
  const char* name;  // for tests and notes
  // Place in the precedence chain: the first row (lowest order) whose condition holds is the
  // command of the run. 0: a row of modifiers only, never chosen.
  uint16_t order = 0;
  bool (*applies)(const CheckSettings&) = nullptr;
  bool needsAdministrator = false;
  uint8_t needs = kNeedsEverything;
  CommandHandler run = nullptr;
  std::vector<SwitchEntry> switches = {};
  std::vector<HelpBlock> help = {};
};

// A row's `run` from the command's two halves: `Parse` turns the record into the command's own
// settings struct, `Handler` takes only that struct. Commands never see CheckSettings:
//   .run = Bind<[](const CheckSettings& s) { return PtpStatsSettings{s.targetName, s.flags.once}; },
//               RunPtpStats>,
template <auto Parse, auto Handler>
uint32_t Bind(const CheckSettings& settings) {
  return Handler(Parse(settings));
}

// The rows as written.
const std::vector<CommandRow>& CommandTable();

// The rows that can be chosen, in precedence order.
const std::vector<const CommandRow*>& PrecedenceChain();

// The switch entry that decides for `name` (without '-' or '/'), or nullptr.
const SwitchEntry* FindSwitch(std::string_view name);

// The help text's lines in order.
std::vector<const char*> HelpTextLines();

// Prints nothing and returns 50 (not supported): the handler of every command not built yet.
uint32_t NotBuilt(const CheckSettings&);

}  // namespace cw
