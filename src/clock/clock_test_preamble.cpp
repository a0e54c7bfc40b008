/*
 * Implements the shared opening steps of the clock tests. The time service counts as running only
 * when its shared counter section opens read-only and ProviderActive reports it active; a section
 * that cannot be opened counts as not running. ClockChangePreamble runs the checks in order —
 * remote target, running service, confirmation — so the prompt appears only after the other checks
 * pass.
 */
#include "clock/clock_test_preamble.h"

#include "clock/clock_test_settings.h"
#include "clock/provider_counters.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "os/console.h"
#include "os/shared_memory.h"

namespace cw {

void PrintTestTitle(const char* title) {
  Output().Text(title, Tone::Heading);
  Output().Flush();
}

bool TimeServiceActive() {
  os::SharedSection counters;
  if (os::SharedSection::Open(kProviderCountersName, kProviderCountersSize, os::SectionAccess::ReadOnly,
                              counters) != 0)
    return false;
  return ProviderActive(counters);
}

uint32_t RefuseWhileServiceRuns() {
  if (!TimeServiceActive()) return status::kSuccess;
  Print("CWCheck cannot run this test while Chronwell is running\n");
  return status::kServiceAlreadyRunning;
}

uint32_t ConfirmClockChange(bool yes) {
  if (yes) return status::kSuccess;
  Print("%s", kConfirmClockChange);
  FlushOutput();
  int key = os::ReadKey();
  Print("\n");
  FlushOutput();
  // Any key other than 'Y' or 'y', including one returned at the end of input, cancels.
  return key == 'Y' || key == 'y' ? status::kSuccess : status::kCancelled;
}

uint32_t ClockChangePreamble(const ClockTestSettings& settings) {
  if (uint32_t status = RefuseRemoteTarget(settings.target)) return status;
  if (uint32_t status = RefuseWhileServiceRuns()) return status;
  return ConfirmClockChange(settings.yes);
}

}  // namespace cw
