/*
 * Turns one pass's counter and system-time elapsed values into milliseconds lost, and builds the
 * closing report with the meaningful delta for a result.
 */
#include "clock/reliability.h"

#include "common/print.h"

namespace cw {

double ReliabilityContribution(uint64_t counterElapsed, uint64_t counterFrequency, int64_t systemElapsedHns) {
  // A zero frequency counts as 0 ms instead of dividing by zero.
  double counterMs = counterFrequency == 0 ? 0.0
                                           : static_cast<double>(counterElapsed) * 1000.0 /
                                                 static_cast<double>(counterFrequency);
  // Integer division drops sub-millisecond hns: counter 10005 ms against system 100040000 hns
  // (10004 ms) gives 1.
  return counterMs - static_cast<double>(systemElapsedHns / 10000);
}

uint32_t MeaningfulDelta(double result) {
  // For example R 12.3 gives 16, and R 2000 falls past the last step to 5000.
  constexpr uint32_t kSteps[] = {5, 10, 16, 25, 50, 75, 100, 250, 500, 1000, 2000};
  for (uint32_t step : kSteps)
    if (result < static_cast<double>(step)) return step;
  return 5000;
}

std::string ReliabilityReport(double result) {
  // The plural "s" is dropped only when the result is exactly 1.0.
  return Format(
      "\nClock read/set reliability tested to %.0f millisecond%s. A delta of\n"
      "fewer than %u milliseconds is probably not meaningful on this machine.\n\n"
      "NOTE: The reliability test may have changed the system clock time or rate\n"
      "YOU SHOULD REBOOT THIS MACHINE NOW!\n",
      result, result == 1.0 ? "" : "s", MeaningfulDelta(result));
}

}  // namespace cw
