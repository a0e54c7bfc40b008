#pragma once
// The service manager's primitives: a service's state and wait hint, stop (with a reason and a
// comment where the system keeps them), start, reload and custom controls. Each call asks once
// and returns; the waiting, limits and retries live above the seam (host/service_control.h).
// Windows: the service control manager (OpenSCManagerW, QueryServiceStatusEx, ControlServiceExA
// looked up by name, ControlService, StartServiceW), "\\\\machine" for another machine.
// Linux: systemd over D-Bus (sd-bus) on the system bus, which DBUS_SYSTEM_BUS_ADDRESS moves;
// each call has a 5 s limit; the services are the units "chronwell-client.service" and
// "chronwell-server.service" (another name N is the unit "N.service", or N when it already ends
// in ".service"); a stop's reason and comment go to the system log as one datagram (the log
// socket moves with CHRONWELL_SYSLOG_SOCKET; no log socket does not fail the stop); another
// machine gives 50.
//
// Statuses: 0 success; 1060 no such service; 5 access denied; 1052 a control the service does
// not take; 1722 no service manager to talk to; 1053 the manager did not answer in time;
// 1056 already running (start); 1062 not running (stop, control); 50 another machine (Linux).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace os {

// The service states of the Windows service control manager.
namespace service_state {
inline constexpr uint32_t kStopped = 1;
inline constexpr uint32_t kStartPending = 2;
inline constexpr uint32_t kStopPending = 3;
inline constexpr uint32_t kRunning = 4;
inline constexpr uint32_t kContinuePending = 5;
inline constexpr uint32_t kPausePending = 6;
inline constexpr uint32_t kPaused = 7;
}  // namespace service_state

// Custom controls a service may be sent.
inline constexpr uint32_t kServiceControlParamChange = 6;

struct ServiceStatus {
  uint32_t state = 0;
  // How long the service says its pending operation may take (Windows: dwWaitHint; Linux: the
  // unit's TimeoutStartUSec), in milliseconds, saturated at 2^32-1.
  uint32_t waitHintMs = 0;
  // Whether it takes the parameter-change control (Linux: the unit can reload).
  bool acceptsParamChange = false;
};

class ServiceManager {
 public:
  ServiceManager();
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // Connects to the manager of `machine` (empty: this machine).
  uint32_t Connect(const std::string& machine);

  uint32_t Query(const std::string& service, ServiceStatus& out);
  // A stop control carrying `reason` (a Windows stop-reason code) and `comment`.
  uint32_t StopWithReason(const std::string& service, uint32_t reason, const std::string& comment);
  uint32_t Stop(const std::string& service);
  uint32_t Start(const std::string& service);
  // The parameter-change control (Linux: reload the unit, or restart it when it cannot reload).
  uint32_t Reload(const std::string& service);
  // Any other control code (128..255 are the service's own).
  uint32_t Control(const std::string& service, uint32_t code);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the suite's services are looked up through the service manager (Windows) or by their
// registry service keys, as the installed role is (Linux: the units carry other names, and the
// commands that only touch the registry need no manager).
bool FindsSuiteServicesThroughManager();

// How systemd's words read as the Windows manager's (portable, so both targets test them):
// the unit that stands for a service name (see above); a unit's ActiveState as a service state
// (active/reloading 4, activating 2, deactivating 3, inactive/failed and anything else 1); a
// D-Bus error name as a status (0 for a name this table does not know).
std::string ServiceUnitName(const std::string& service);
uint32_t ServiceStateFromActiveState(std::string_view activeState);
uint32_t ServiceStatusFromBusError(std::string_view errorName);

}  // namespace os
