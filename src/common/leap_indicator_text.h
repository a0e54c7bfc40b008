#pragma once
// The two-bit leap indicator every report of this tool shows (0 none, 1 a 61-second minute, 2 a
// 59-second minute, 3 alarm), in its long form with its colour and in its short form.
#include <cstdint>

#include "os/console.h"

namespace cw {

struct LeapIndicatorLook {
  const char* text;
  uint16_t colour;  // 0: the colour is left as it is
};

// The alarm value means a clock never set or sources that disagree about the leap second; only
// the caller knows which. Any value above 3 is "Not provided".
inline LeapIndicatorLook LeapIndicatorText(unsigned indicator, bool clockSet) {
  switch (indicator) {
    case 0: return {"No leap second pending", os::kColourGood};
    case 1: return {"Forward leap second scheduled (61-second minute)", os::kColourWarning};
    case 2: return {"Backward leap second scheduled (59-second minute)", os::kColourWarning};
    case 3: return {clockSet ? "Leap status in conflict" : "Clock not set on server", os::kColourError};
    default: return {"Not provided", 0};
  }
}

// The short form of tables and traces; 4 is the "not provided" value, above it "Unknown".
inline const char* LeapIndicatorName(uint8_t leap) {
  static constexpr const char* kNames[] = {"None", "61", "59", "Alarm", "Not provided"};
  return leap < 5 ? kNames[leap] : "Unknown";
}

}  // namespace cw
