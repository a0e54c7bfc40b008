#pragma once
// Loads the installed time service's settings from the registry into the process-wide record
// (common/installed_settings.h). Missing or unreadable values keep their defaults; nothing is
// reported.

namespace cw {

void LoadInstalledSettings();

}  // namespace cw
