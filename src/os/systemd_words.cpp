// systemd's words read as the Windows service manager's (see os/service_control.h).
#include <cctype>
#include <string>

#include "os/service_control.h"

namespace os {

namespace {

// One row of the table below: a D-Bus error name and the status reported in its place.
struct ErrorStatus {
  std::string_view name;
  uint32_t status;
};

// Several names share one status, and each name appears once, so the order of rows does not change
// a lookup.
constexpr ErrorStatus kErrorTable[] = {
    {"org.freedesktop.systemd1.NoSuchUnit", 1060},
    {"org.freedesktop.DBus.Error.AccessDenied", 5},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", 5},
    {"org.freedesktop.systemd1.OnlyByDependency", 1052},
    {"org.freedesktop.DBus.Error.ServiceUnknown", 1722},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", 1722},
    {"org.freedesktop.DBus.Error.Disconnected", 1722},
    {"org.freedesktop.DBus.Error.NoReply", 1053},
    {"org.freedesktop.DBus.Error.Timeout", 1053},
    {"org.freedesktop.DBus.Error.TimedOut", 1053},
};

}  // namespace

// A name longer than ".service" and ending in it comes back unchanged; ".service" on its own fails
// the length test and becomes ".service.service".
std::string ServiceUnitName(const std::string& service) {
  constexpr std::string_view kSuffix = ".service";
  if (service.size() > kSuffix.size() &&
      service.compare(service.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    return service;
  }
  // "Chronwell Client" -> "chronwell-client.service": lower case, spaces as dashes.
  std::string unit;
  for (char c : service) {
    // Going through unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    // Only spaces are replaced; every other character keeps its place, lower-cased.
    unit += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return unit + std::string(kSuffix);
}

// Any string not named here, the empty string included, reads as stopped.
uint32_t ServiceStateFromActiveState(std::string_view active) {
  using namespace service_state;
  if (active == "active" || active == "reloading" || active == "refreshing") return kRunning;
  if (active == "activating") return kStartPending;
  if (active == "deactivating") return kStopPending;
  return kStopped;  // inactive, failed, maintenance and anything newer
}

uint32_t ServiceStatusFromBusError(std::string_view errorName) {
  for (const ErrorStatus& e : kErrorTable) {
    if (e.name == errorName) return e.status;
  }
  // 0 for a name the table lacks; names must match exactly, case included.
  return 0;
}

}  // namespace os
