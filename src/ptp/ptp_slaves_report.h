#pragma once
// The text of the telecom slaves report over a decoded table. Pure.
#include <string>

#include "ptp/ptp_slave_table.h"

namespace cw {

// From "Current portState:" to the last subscriber's grants.
std::string PtpSlavesReportText(const PtpSlaveTable& table);

}  // namespace cw
