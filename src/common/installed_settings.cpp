/*
 * Holds one process-wide InstalledSettings record, built on first use; both accessors hand back
 * that same object.
 */
#include "common/installed_settings.h"

namespace cw {

namespace {
InstalledSettings& Instance() {
  static InstalledSettings settings;
  return settings;
}
}  // namespace

const InstalledSettings& Installed() { return Instance(); }
InstalledSettings& MutableInstalled() { return Instance(); }

}  // namespace cw
