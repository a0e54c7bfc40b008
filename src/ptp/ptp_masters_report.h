#pragma once
// The text of the PTP masters report over an aged, sorted table. Pure: the handler supplies the
// local port's view (from the statistics record) and the current time.
#include <cstdint>

#include "common/coloured_text.h"
#include "ptp/ptp_master_table.h"

namespace cw {

struct PtpMastersView {
  uint8_t localPortState = 0;
  PtpPortIdentity currentMaster;  // the statistics record's parent
  uint64_t now = 0;               // file time
  bool noExpired = false;         // leave out expired masters that were never the parent
};

// One authentication line: "  <label><result>[, SPP n, KeyId n]", the result in its role's colour.
void PrintAuthResult(ColouredText& out, const char* label, uint8_t result, uint8_t spp, uint16_t keyId);

// "  None" or one block per entry in use, numbered by table position.
ColouredText PtpMastersReportText(const PtpMasterTable& table, const PtpMastersView& view);

}  // namespace cw
