#pragma once
// The precise send and receive times of CW2 exchanges, taken from the process clock.
#include <cstdint>

#include "os/socket.h"

namespace cw {

// The precise current time (FILETIME units).
uint64_t PreciseTime();
// The performance counter, and whether the clock layer has one.
uint64_t CounterNow();
bool CounterInUse();
// Counter counts as 100-ns units (the counts themselves when the counter runs at 10 MHz).
uint64_t CountsToHns(uint64_t counts);
// The counter's call cost, added as it is.
uint64_t CounterCallCost();

// A send time: the precise time read before the send call, carried past the call by the counter
// readings around it (when there is a counter).
uint64_t SendTimeAfter(uint64_t preciseBefore, uint64_t counterBefore, uint64_t counterAfter);

// The receive time of a datagram: the system's wall-clock time-stamp when it gave one; a counter
// time-stamp moves the precise time read after the receive back by the call cost and the counts
// since the stamp (when the stamp is not later than the counter read after the receive);
// otherwise the precise time read after the receive.
uint64_t ReceiveTimeOf(const os::ReceiveTimestamp& stamp, uint64_t preciseAfter, uint64_t counterAfter);

}  // namespace cw
