#pragma once
// The clock tests as command handlers: the record's values mapped into their own settings.
#include <cstdint>

#include "app/check_settings.h"

namespace cw {

uint32_t ClockTestHandler(const CheckSettings& settings);
uint32_t RateSweepT2Handler(const CheckSettings& settings);
uint32_t RateSweepT3Handler(const CheckSettings& settings);
uint32_t PreciseTimeHandler(const CheckSettings& settings);
uint32_t PreciseSweepHandler(const CheckSettings& settings);
uint32_t DriftHandler(const CheckSettings& settings);
uint32_t MonitorAdjustmentHandler(const CheckSettings& settings);
uint32_t ShowAdjustmentHandler(const CheckSettings& settings);
uint32_t SetAdjustmentHandler(const CheckSettings& settings);

}  // namespace cw
