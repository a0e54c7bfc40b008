/*
 * Maps a PTP port-state number to its name by table index 0 to 9, gives 15 as "Invalid", and gives
 * any other value as "Unknown".
 */
#include "ptp/port_state.h"

namespace cw {

const char* PtpPortStateName(uint8_t state) {
  static const char* const kNames[] = {"Offline",  "Initializing", "Faulty",     "Disabled",
                                       "Listening", "Pre-Master",  "Master",     "Passive",
                                       "Calibrating", "Slave"};
  if (state < sizeof kNames / sizeof kNames[0]) return kNames[state];
  return state == 15 ? "Invalid" : "Unknown";
}

}  // namespace cw
