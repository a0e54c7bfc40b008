#pragma once
// Start-up of a normal run: the process-wide state, the banner and the record's defaults, then
// only what the chosen command needs.
#include "app/check_settings.h"
#include "app/command_table.h"

namespace cw {

// The process-wide state of common/process_state.h that every run needs: console, request-id
// seed (and the runtime's pseudo-random generator), OS facts, UAC facts, the Ctrl-C handler.
void PrepareProcessState();

// Computer name, banner, installed-service settings and the record's defaults.
void InitializeCheckSettings(CheckSettings& settings);

// What the chosen command needs (its row's `needs`): the single-run event for commands behind
// the administrator check, the named events, privileges and priority, the CW2 identity, the clock
// layer with the system facts the clock tests use, the local addresses.
void PrepareForCommand(const CommandRow& row, CheckSettings& settings);

// Flushes the output, releases the installed-service settings and clears the record's texts.
void ReleaseCheckSettings(CheckSettings& settings);

void PrintBanner();

}  // namespace cw
