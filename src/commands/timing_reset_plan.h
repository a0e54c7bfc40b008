#pragma once
// The pure parts of resetting a service: the stop comment that names what was asked, and which
// registry values a timing reset deletes.
#include <string>
#include <vector>

#include "commands/managed_service.h"

namespace cw {

struct ResetRequest {
  bool resetTimings = false;
  bool resetSerial = false;
  bool resetClockId = false;
  bool noRestart = false;
  bool prepareClone = false;
  bool trainingStart = false;
};

// "CWCheck -PrepClone" for a prepare-for-clone, else "CWCheck" and " -ResetSerial",
// " -ResetTiming", " -NoRestart", " -StartTraining", " -ResetClockId" for each flag set.
std::string StopComment(const ResetRequest& request);

struct ValueToDelete {
  std::string path;  // a TargetRegistry path
  std::string name;
};

// The names present under the three keys a timing reset looks at.
struct TimingValueNames {
  std::vector<std::string> parameters;
  std::vector<std::string> ptpSource;
  std::vector<std::string> clockHistory;
};

// In the Parameters key every "Clock Adjustment *" and "Critical Timing *" value and "Software
// Timestamps Enabled", except the training's length and period; in the PTP source key every
// "Continuously Variable *" value, "Sync Cap Per Second (0 for none)" and "Delta Trend Filter
// Boost", and with prepare-for-clone "ClockIdentity Cache"; every value of the clock history.
// Names compare without regard to case; the list is in key order, then name order as found.
std::vector<ValueToDelete> TimingValuesToDelete(const ManagedService& service,
                                                const TimingValueNames& present, bool prepareClone);

}  // namespace cw
