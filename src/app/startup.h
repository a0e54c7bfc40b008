#pragma once
// Start-up of a normal run: the process-wide state, the banner and the record's defaults.
#include "app/check_settings.h"

namespace cw {

// The process-wide state of common/process_state.h: console, request-id seed (and the runtime's
// pseudo-random generator), OS facts, UAC facts, the named events and the single-run event.
void PrepareProcessState();

// Computer name, privileges, priority, banner, installed-service settings, the CW2 identity and
// the record's defaults with the system facts the clock tests use.
void InitializeCheckSettings(CheckSettings& settings);

// Flushes the output, releases the installed-service settings and clears the record's texts.
void ReleaseCheckSettings(CheckSettings& settings);

void PrintBanner();

}  // namespace cw
