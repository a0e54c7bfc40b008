#pragma once
// The front end's own handlers: help, the load-library test, -version and -hammer.
#include <cstdint>

#include "app/check_settings.h"

namespace cw {

uint32_t ShowHelp(const CheckSettings& settings);
uint32_t LoadLibraryTest(const CheckSettings& settings);
// The banner has already shown the version.
uint32_t VersionOnly(const CheckSettings& settings);
// Accepted, and answered with 50 (not supported).
uint32_t Hammer(const CheckSettings& settings);

}  // namespace cw
