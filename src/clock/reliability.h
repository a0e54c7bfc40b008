#pragma once
// The clock test's reliability result: the milliseconds of wall-clock time lost per 500
// read-and-set cycles, and the smallest delta worth reading on this machine.
#include <cstdint>
#include <string>

namespace cw {

// One pass: the counter's elapsed milliseconds minus the system time's elapsed whole
// milliseconds (truncated toward zero).
double ReliabilityContribution(uint64_t counterElapsed, uint64_t counterFrequency, int64_t systemElapsedHns);

// The meaningful delta for a result R: the first step of 5, 10, 16, 25, 50, 75, 100, 250, 500,
// 1000, 2000 that R stays below, else 5000.
uint32_t MeaningfulDelta(double result);

// The closing paragraph with R, its plural and D.
std::string ReliabilityReport(double result);

}  // namespace cw
